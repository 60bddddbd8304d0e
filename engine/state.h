// Process-wide state of the table engine, in one place.
//
// The engine is single-threaded by design: every call comes from the
// caller's one thread, and the current work area, the error state and the
// switches below are shared by all of it. Each variable lists the routine
// family that owns it; everything else only reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace qv {

// ---------------------------------------------------------------- errors --
// Owned by the error reporter (runtime.h): written only through its
// functions (SetError, SetErrorCode, RecordError, RestoreErrorState, ...).
extern uint16_t ErrorCode;          // code of the last failure, 0 = none
extern std::string ErrorMessage;    // message of the last failure
extern uint16_t PendingErrorCode;   // code whose message has not been taken
extern bool ReportErrors;           // report at once when an error is recorded
extern bool RaiseErrors;            // the reporter raises EQuorvanError
extern void (*ErrorHandler)();      // when set, the reporter only calls it
extern bool ErrorHalted;            // set just before the program halts

// The halt of the default reporter. It receives the report text and the exit
// status; by default it writes the text to standard error and exits. The
// window installs a message box; tests install their own.
using HaltProc = void (*)(const std::string& text, int exitStatus);
extern HaltProc HaltHandler;

// ------------------------------------------------------ locale settings --
// Chosen once at start-up (StartupLocale) and read by numbers and dates.
extern uint8_t DateFormatCode;      // 0..8, the date layout in use
extern char DecimalPoint;           // '.' or ','
extern char ThousandsSeparator;     // ',', '.' or ' '
extern int16_t CenturyBase;         // current year - 70: the two-digit window
extern bool CenturyOn;              // four-digit years in date texts

// ---------------------------------------------------- engine settings --
// Table files.
extern bool FlushAfterWrite;        // flush after every record write
extern bool CountFromFileSize;      // record count from the file size on open
extern uint8_t MemoVersion;         // version byte of new tables with memo
extern uint16_t MemoBlockSize;      // block size of a new memo file
extern uint8_t EndOfFileByte;       // byte written after the last record
extern uint8_t ExtraVersionPlain;   // extra accepted version byte (0 = none)
extern uint8_t ExtraVersionMemo;    // extra accepted memo version (0 = none)

// Opening files: modes in the engine's numbering (low bits access 0 read,
// 1 write, 2 read/write; share 0x00 compatible, 0x10 exclusive, 0x20 deny
// write, 0x30 deny read, 0x40 deny none).
extern int CurrentFileMode;         // mode used by the next table open
extern int DefaultOpenMode;         // 66: shared read/write
extern int OpenModeOverride;        // -1 = none

// Work areas and moves.
extern bool HideDeleted;            // deleted records are invisible to moves
extern bool AnsiTables;             // tables opened from now on store ANSI text
extern bool SharedMode;             // off: no sharing, no locks

// Locks.
enum class LockKind : uint8_t { Record, Append, File };
// What the retry handler is told of a lock that could not be taken.
struct LockFailure {
  LockKind kind = LockKind::Record;
  std::string table;        // the table file's name
  std::string alias;
  int area = 0;             // its work area
  int32_t record = 0;       // the record of a record lock; 0 for the others
  int systemError = 0;      // the platform's code of the last attempt
};
// Asked when the attempts are used up; true starts a new round.
using LockRetryProc = std::function<bool(const LockFailure&)>;
extern uint8_t LockRetries;         // extra attempts after a failed lock
extern LockRetryProc LockRetryHandler;
extern uint16_t RecordLockLimit;    // record locks per work area, 0 = no limit
extern int LastLockError;           // system code of the last failed lock call
extern uint32_t LockAttempts;       // system lock calls made by the last lock operation

// Editing.
extern bool UpdateIndexOnReplace;
extern bool DeletedMarkOn;
extern bool DeletedMarkOff;
extern int32_t PeekCacheSize;       // bytes of the Peek read cache, 0 = none

// ------------------------------------------------------------ work areas --
constexpr int MaxWorkAreas = 33;    // areas 1..33 can be selected
constexpr int WorkAreaSlots = 35;   // the table has room for 35

struct WorkArea;
// WorkAreas[1..35]; nullptr for an empty work area.
extern WorkArea* WorkAreas[WorkAreaSlots + 1];
extern uint8_t CurrentArea;         // 1 at start-up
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
struct SearchRec {
  std::string name;
  uint64_t size = 0;
};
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
