// The index engine's names that its callers share: how many index slots a
// work area has, which work areas have them, the KeyMaker through which a
// caller computes keys itself, the progress callback of a build and what an
// index file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

constexpr int NdxSlots = 16;  // index slots per work area
constexpr int NdxAreas = 34;  // work areas with index slots

// A KeyMaker: gives the current record's key text.
using KeyMaker = std::function<std::string()>;

// The answer of an index build's progress callback (SetIndexProgress).
enum class ProgressReply : uint8_t { Continue, Cancel };
using IndexProgressProc = std::function<ProgressReply(int step, int total)>;

// Bytes of (key, record) items an index build sorts in memory unless told
// otherwise (SetIndexSortBudget).
constexpr size_t DefaultIndexSortBudget = size_t{128} << 20;

// What an index file holds, from its anchor.
struct IndexInfoRecord {
  std::string expression;   // at most 100 characters (the KeyMaker marker for a KeyMaker index)
  int keyLength = 0;
  char keyType = 0;
  bool unique = false;
  bool keyMaker = false;    // built with a KeyMaker (the expression is its marker)
  std::string tableName;    // empty when the anchor's stamp is not valid
  int32_t recordCount = -1; // at the last anchor write; -1 when not valid
};

}  // namespace qv
