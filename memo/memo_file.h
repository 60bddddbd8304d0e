// The memo unit's own tools, shared by its files: the byte coding of memo
// files, file access under the memo file lock, the free chain, and the
// steps the operations in memo.h and blob.h are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_order.h"
#include "memo/memo_state.h"

namespace qv {

struct WorkArea;

// ------------------------------------------------------------ byte coding --
// Whole blocks (or KiB) that n bytes take.
inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The 8-byte block header of a headed memo: 0xFFFF, 8, total length.
inline bool IsBlockHeader(const uint8_t* h) { return h[0] == 0xFF && h[1] == 0xFF && h[2] == 8 && h[3] == 0; }

inline std::string BlockHeaderBytes(uint32_t total) {
  uint8_t h[8] = {0xFF, 0xFF, 8, 0, 0, 0, 0, 0};
  PutLe32(h + 4, total);
  return std::string(reinterpret_cast<const char*>(h), 8);
}

constexpr char kEndMark = 0x1A;             // ends a plain memo
constexpr uint32_t kLargestBlock = 0x7FFFFFFE;

// ----------------------------------- memo file access (also blob streams) --
// The low-level steps report nothing themselves: they fill a MemoError, and
// the operation reports it once the memo file lock is released.
struct MemoError {
  uint16_t code = 0;
  std::string message;
  bool Set(uint16_t c, std::string m);  // keeps the first failure; answers false
  void Report() const;                  // SetError with it
};

// The memo file record of a work area, or nullptr when it has none.
MemoFileRecord* MemoFileOf(const WorkArea& wa);
// The current work area when it holds a table with an open memo file;
// otherwise records 215 or 1019 for the routine and answers nullptr.
WorkArea* MemoArea(const char* routine);
// The record number used in messages.
int32_t MemoRecordNumber(const WorkArea& wa);

// Memo file lock: taken when SharedMode is on and the table is not open
// exclusively; nested takes by one holder count.
bool LockMemo(const WorkArea& wa, MemoFileRecord& mf, MemoError& e);
bool UnlockMemo(MemoFileRecord& mf, MemoError& e);

bool MemoFileSize(MemoFileRecord& mf, uint64_t& size, MemoError& e);
bool MemoRead(MemoFileRecord& mf, uint64_t offset, void* buffer, size_t n, size_t& got, const char* step,
              MemoError& e);
bool MemoWrite(MemoFileRecord& mf, uint64_t offset, const void* buffer, size_t n, const char* step, MemoError& e);
// The append position: the file size, padded with zero bytes to a whole
// block (a new dBASE III file of 513 bytes gives 512); never block 0.
bool NewMemoByteOffset(MemoFileRecord& mf, uint64_t& position, MemoError& e);
// Writes the header's next free block (offset 0).
bool MainHeaderWrite(MemoFileRecord& mf, uint32_t nextFree, MemoError& e);
// Writes a block header (0xFFFF, 8, total length) at a block.
bool GroupHeader(MemoFileRecord& mf, uint32_t block, uint64_t totalLength, const char* step, MemoError& e);
// Adds to the abandoned-blocks counter (header offset 32).
bool AddAbandonedBlocks(MemoFileRecord& mf, uint32_t blocks, MemoError& e);
// Blocks the memo at `block` occupies, 0 when the block holds no memo
// inside the file (in a dBASE IV file, no memo with a block header).
bool MemoBlockCount(MemoFileRecord& mf, uint32_t block, uint32_t& count, MemoError& e);
// dBASE IV free chain: takes n blocks (first fit, else at the end of the
// file; openEnded leaves the chain's end at OpenEndedChain for a memo of
// unknown length), and gives a run back.
bool AllocateBlocks(MemoFileRecord& mf, uint32_t n, bool openEnded, uint32_t& block, MemoError& e);
bool ReleaseBlocks(MemoFileRecord& mf, uint32_t block, uint32_t count, MemoError& e);
// Points the chain's end at the current end of the file.
bool CloseOpenChain(MemoFileRecord& mf, MemoError& e);
// Reads the memo at a block: its data (up to `limit` bytes) and its form.
// A block outside the file, or a block header with a length below 8, is
// code 1003 with `badAddress`.
bool ReadMemoData(MemoFileRecord& mf, uint32_t block, std::string& data, uint64_t limit, bool& headed,
                  const std::string& badAddress, MemoError& e);
// The magnitude of a reference as a block number.
inline uint32_t MemoBlockOf(int32_t reference) {
  return reference < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(reference)) : static_cast<uint32_t>(reference);
}

// Holds the memo file lock for an operation. The normal end releases it
// with Release (an unlock failure is then reported); leaving early releases
// it quietly, so that an error report never waits on a held lock.
class LockGuard {
 public:
  LockGuard(const WorkArea& wa, MemoFileRecord& mf, MemoError& e) : mf_(mf) { ok_ = LockMemo(wa, mf, e); }
  ~LockGuard() {
    if (ok_) {
      MemoError ignored;
      UnlockMemo(mf_, ignored);
    }
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  bool ok() const { return ok_; }
  void Release(MemoError& e) {
    if (!ok_) return;
    ok_ = false;
    UnlockMemo(mf_, e);
  }

 private:
  MemoFileRecord& mf_;
  bool ok_ = false;
};

// ---------------------------------------------------------- shared steps --
// The message of a bad memo address: file, record and routine.
std::string BadAddress(const MemoFileRecord& mf, const WorkArea& wa, const char* routine);
// A code page conversion of memo text that leaves soft line ends (0x8D LF)
// as they are: in code page 850 0x8D is also a letter.
void ConvertText(std::string& s, const platform::CodePage& page, bool toAnsi);
// Data of a memo converted for the engine: the table's read hook, then the
// code page unless the data is binary (holds a NUL byte).
void DataToAnsi(const WorkArea& wa, std::string& data);
// Stores a memo under the memo file lock and reports a failure. Answers
// the new block, 0 for empty data, -1 on failure.
int64_t StoreMemo(const WorkArea& wa, MemoFileRecord& mf, int32_t oldReference, const std::string& data,
                  const char* routine, bool flush);
// Loads a memo of a work area into a line buffer.
bool LoadLines(const WorkArea& wa, MemoFileRecord& mf, int32_t reference, std::vector<MemoLine>& lines,
               const char* routine);
// Closes the memo file of a work area (and its blob descriptor).
void CloseMemoFileOf(int area);

// The lines of memo text in the file's form: each 0x0D, or 0x8D followed
// by a line feed, ends a line; a line feed after the end is skipped. The
// callback gets the line's span and end kind and answers whether to go on.
template <class F>
void ForEachRawLine(const std::string& raw, F&& f) {
  size_t n = raw.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    char c = raw[i];
    uint8_t end = leNone;
    if (c == '\r')
      end = leHard;
    else if (static_cast<uint8_t>(c) == leSoft && i + 1 < n && raw[i + 1] == '\n')
      end = leSoft;
    if (end == leNone) {
      ++i;
      continue;
    }
    if (!f(start, i - start, end)) return;
    i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < n) f(start, n - start, static_cast<uint8_t>(leNone));
}

}  // namespace qv
