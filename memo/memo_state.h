// State of the memo store, in one place: the memo file of each work area,
// the line buffer that memos are edited in, and the blob descriptors. Only
// the engine's own layers include it; callers see memo/memo_types.h.
//
// Like the rest of the engine this is process-wide and used from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/state.h"
#include "memo/memo_types.h"

namespace qv {

// ------------------------------------------------------------ memo files --
// The kinds of memo file: memo/memo_types.h.
struct MemoFileRecord {
  platform::FileHandle file = platform::InvalidHandle;
  std::string name;          // full path of the .dbt file
  MemoKind kind = mkDbase3;
  uint32_t blockSize = 512;
  int openMode = 0;          // the engine open mode the file was opened with
  uint64_t serial = 0;       // the work area's open serial (USE) it belongs to
  int lockDepth = 0;         // nested holders of the memo file lock
  bool regionLocked = false; // the lock byte is locked in the file

  bool isOpen() const { return file != platform::InvalidHandle; }
};

// MemoFiles[1..35]: the memo file of each work area.
extern MemoFileRecord MemoFiles[WorkAreaSlots + 1];

// The memo file lock: one byte far beyond any data of the memo file, tried
// up to MemoLockAttempts times with a short pause between attempts.
constexpr uint64_t MemoLockOffset = 0x40000000ULL;
constexpr int MemoLockAttempts = 11;
constexpr int MemoLockPauseMs = 20;

// Fixed layout values.
constexpr uint32_t Dbase4HeaderSize = 24;
constexpr uint32_t Dbase4Marker = 258;       // 16-bit value at header offset 18
constexpr uint32_t OpenEndedChain = 0x7FFFFFFF;  // chain end while a blob of unknown size is written
constexpr int FreeChainVisitLimit = 100;

// ------------------------------------------------------------ line buffer --
// The line buffer filled by GetMemo and written by EditMemo.
extern std::vector<MemoLine> MemoLines;

// ------------------------------------------------------ blob descriptors --
struct BlobDescriptor {
  bool active = false;
  uint8_t mode = bmNone;
  int64_t size = -1;         // data length in bytes; -1 while not known
  int64_t start = 0;         // file offset of the first data byte
  int64_t position = 0;      // current offset from start
  int32_t block = 0;         // first block of the memo
  int32_t translation = 0;   // 0 none, -1 decide on the first chunk, 1 convert
  // The page converted from and to when the caller asks for translation:
  // the table's own when it carries a code page mark, else code page 850.
  const platform::CodePage* page = nullptr;
  // Bookkeeping of a write: the furthest byte written so far (the stored
  // length never drops below it), whether this descriptor holds the memo
  // file lock, and whether the free chain was left open-ended.
  int64_t written = 0;
  bool locked = false;
  bool openEnded = false;
};

// BlobDescriptors[1..35]: one for each work area.
extern BlobDescriptor BlobDescriptors[WorkAreaSlots + 1];


}  // namespace qv
