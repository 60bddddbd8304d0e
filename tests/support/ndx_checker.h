// An independent reader of .ndx index files for the tests.
//
// It knows only the file layout (512-byte blocks, the anchor in block 0,
// nodes of entries child/record/key, the rightmost child after a branch's
// last entry) and shares no code with the engine, so that an index the
// engine writes is judged by a second reading of the format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

struct NdxEntry {
  std::string key;   // key-length bytes
  uint32_t record = 0;
};

struct NdxCheckOptions {
  // Expected key of each record (index 0 = record 1), exactly key-length
  // bytes (8 bytes of a double for numeric and date keys). A record without
  // a value must not be in the index. Empty: keys are not compared.
  std::vector<std::optional<std::string>> expected;
  bool checkExpected = false;
  // Among equal keys the record numbers ascend (true for a fresh build).
  bool recordOrder = true;
  // The shape of a fresh bulk build: blocks written in order with the root
  // last, every block reachable, every node off the rightmost path full,
  // unused node bytes zero.
  bool freshBuild = true;
};

struct NdxCheckResult {
  bool ok = false;
  std::string error;   // first fault found
  // Anchor.
  uint32_t root = 0;
  uint32_t nextFree = 0;
  char keyType = 0;
  int keyLength = 0;
  int keysPerNode = 0;
  int keyClass = 0;
  int entrySize = 0;
  bool unique = false;
  std::string expression;
  bool stampValid = false;
  int32_t stampCount = 0;
  std::string tableName;
  // Tree.
  uint64_t fileSize = 0;
  int depth = 0;              // levels on the longest path (a lone leaf is 1)
  int nodes = 0;              // nodes reached from the root
  std::vector<NdxEntry> entries;  // leaf entries in key order
};

// Reads and checks an index file. `ok` is false with `error` set at the
// first fault.
NdxCheckResult CheckNdx(const std::string& path, const NdxCheckOptions& options = NdxCheckOptions());

// Expected key helpers.
std::string NumberKey(double v);           // 8 bytes
std::string CharKey(const std::string& text, int keyLength);  // padded/cut

}  // namespace qvtest
