// Process-wide state of the table engine, in one place: the tables of
// control blocks, caches and bookkeeping behind the public state
// (engine/settings.h). Only the engine's own layers include it.
//
// The engine is single-threaded by design: every call comes from the
// caller's one thread. Each variable lists the routine family that owns it;
// everything else only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/settings.h"

namespace qv {

// ---------------------------------------------------------------- errors --
// Owned by the error reporter (runtime.h), like ErrorCode and ErrorMessage.
extern uint16_t PendingErrorCode;   // code whose message has not been taken
extern bool ErrorHalted;            // set just before the program halts

// ------------------------------------------------------------------ locks --
// Owned by the lock routines (locking.h).
extern int LastLockError;           // system code of the last failed lock call
extern uint32_t LockAttempts;       // system lock calls made by the last lock operation

// ------------------------------------------------------------ work areas --
struct WorkArea;
// WorkAreas[1..35]; nullptr for an empty work area.
extern WorkArea* WorkAreas[WorkAreaSlots + 1];
// Every USE gets a new serial, so that a compiled expression can tell that
// the table it was bound to is gone even when the area is in use again.
extern uint64_t OpenSerialCounter;
// ReopenTable made a table exclusive (and may undo that).
extern bool ReopenedExclusive;


// -------------------------------------------------------------- Peek cache --
// One block of consecutive records in file form (as stored, no code-page
// conversion) for Peek, shared by the whole process; owned by fields.cpp.
extern std::vector<char> PeekCache;  // sized when first filled for a table
extern std::string PeekCacheAlias;   // alias of the table it holds; empty = none
extern uint64_t PeekCacheSerial;     // serial of that table's USE
extern int32_t PeekCacheFirst;       // number of its first record
extern int32_t PeekCacheCount;       // records it holds

// ------------------------------------------------------------- file search --
// Owned by the file search and erasing (files.h).
// The search FindFirst began: the folder's entries as read then.
struct FileSearchState {
  std::string dir;      // with a trailing separator when not empty
  std::string pattern;  // name and extension, with "*" and "?"
  std::vector<platform::DirEntry> entries;
  size_t next = 0;
  bool open = false;
};
extern FileSearchState FileSearch;
extern SearchRec LastSearch;                    // the last file found
extern std::vector<std::string> FilesNotErased; // by the last EraseFiles

// ------------------------------------------------------------------ Locate --
extern std::string LocateText;      // the search text
extern uint8_t LocatedField;        // 0 = no search active
extern bool LocateNoCase;
extern bool LocateExact;
extern bool LocateContained;

}  // namespace qv
