// What callers above the engine see of the memo unit: the kinds of memo
// file, the lines of a memo as the line routines give them, the unit's
// settings as a value type and the modes and piece size of blob streams.
// The memo files, line buffer and blob descriptors of the work areas are
// the unit's own (memo/memo_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// ------------------------------------------------------------ memo files --
// dBASE III kind: 512-byte blocks, memos in the plain form, append only.
// dBASE IV kind: block size from the header, memos in the headed form, a
// chain of free runs. A table with version byte 0x8B has the dBASE IV kind.
enum MemoKind : uint8_t { mkDbase3 = 3, mkDbase4 = 4 };
constexpr uint32_t Dbase3BlockSize = 512;  // block size of the dBASE III kind

// ------------------------------------------------------------ line buffer --
enum MemoLineEnd : uint8_t { leNone = 0, leHard = 0x0D, leSoft = 0x8D };

struct MemoLine {
  std::string text;          // in the engine's ANSI form
  uint8_t end = leNone;      // how the line ends; the last line may have none
};

// The memo unit's settings.
struct MemoSettings {
  size_t MemoLineCapacity = 1024;        // lines a buffer can hold
  bool MemoWordWrap = false;             // break long paragraphs at blanks
  int MemoWrapWidth = 78;                // the width word wrap breaks at
};
extern MemoSettings MemoConfig;
// The names the unit reads them by.
inline size_t& MemoLineCapacity = MemoConfig.MemoLineCapacity;
inline bool& MemoWordWrap = MemoConfig.MemoWordWrap;
inline int& MemoWrapWidth = MemoConfig.MemoWrapWidth;
// Longest line of a buffer: 254 characters, the wrap width + 1 with wrap on.
size_t MemoLineLimit();

// ------------------------------------------------------------ blob streams --
enum BlobMode : uint8_t { bmNone = 0, bmRead = 1, bmWrite = 2 };
// Largest piece read or written at once by a blob stream.
constexpr size_t BlobChunk = 32767;

}  // namespace qv
