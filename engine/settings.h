// What callers above the engine see of its state: the error state it makes
// public, the settings of the table layer as value types, and the limits
// and types those settings and the lock callbacks use.
//
// The switches and settings come as value types (ErrorSettings,
// DateSettings, TableSettings): a caller saves one value and restores it,
// instead of listing the switches by hand (composed/startup.h gathers every
// layer's settings into EngineSettings). Each setting keeps its own name, a
// reference into its value, for the code that reads it.
//
// The engine is single-threaded by design: every call comes from the
// caller's one thread, and the current work area, the error state and the
// switches below are shared by all of it. The tables and caches behind them
// are the engine's own (engine/state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/platform.h"

namespace qv {

// ---------------------------------------------------------------- errors --
// Owned by the error reporter (runtime.h): written only through its
// functions (SetError, SetErrorCode, RecordError, RestoreErrorState, ...).
extern uint16_t ErrorCode;          // code of the last failure, 0 = none
extern std::string ErrorMessage;    // message of the last failure

// The halt of the default reporter. It receives the report text and the exit
// status; by default it writes the text to standard error and exits. The
// window installs a message box; tests install their own.
using HaltProc = void (*)(const std::string& text, int exitStatus);
using ErrorProc = void (*)();
// How errors are reported.
struct ErrorSettings {
  bool ReportErrors = true;              // report at once when an error is recorded
  bool RaiseErrors = false;              // the reporter raises EQuorvanError
  ErrorProc ErrorHandler = nullptr;      // when set, the reporter only calls it
  HaltProc HaltHandler = nullptr;        // nullptr: the default halt
};
extern ErrorSettings ErrorConfig;
// The names the engine reads them by.
inline bool& ReportErrors = ErrorConfig.ReportErrors;
inline bool& RaiseErrors = ErrorConfig.RaiseErrors;
inline ErrorProc& ErrorHandler = ErrorConfig.ErrorHandler;
inline HaltProc& HaltHandler = ErrorConfig.HaltHandler;

// ------------------------------------------------ date and number settings --
// Chosen once at start-up (StartupLocale) and read by numbers and dates.
struct DateSettings {
  uint8_t DateFormatCode = 0;            // 0..8, the date layout in use
  char DecimalPoint = '.';               // '.' or ','
  char ThousandsSeparator = ',';         // ',', '.' or ' '
  int16_t CenturyBase = 1956;            // current year - 70: the two-digit window
  bool CenturyOn = false;                // four-digit years in date texts
};
extern DateSettings DateConfig;
// The names the engine reads them by.
inline uint8_t& DateFormatCode = DateConfig.DateFormatCode;
inline char& DecimalPoint = DateConfig.DecimalPoint;
inline char& ThousandsSeparator = DateConfig.ThousandsSeparator;
inline int16_t& CenturyBase = DateConfig.CenturyBase;
inline bool& CenturyOn = DateConfig.CenturyOn;

// ---------------------------------------------------- engine settings --
// Opening files: modes in the engine's numbering (low bits access 0 read,
// 1 write, 2 read/write; share 0x00 compatible, 0x10 exclusive, 0x20 deny
// write, 0x30 deny read, 0x40 deny none; the bits as platform.h names them).
constexpr int OpenReadOnly = platform::ModeRead | platform::ShareDenyNone;                  // 64
constexpr int OpenSharedReadWrite = platform::ModeReadWrite | platform::ShareDenyNone;      // 66
constexpr int OpenExclusiveReadWrite = platform::ModeReadWrite | platform::ShareExclusive;  // 18
constexpr int OpenCompatReadWrite = platform::ModeReadWrite | platform::ShareCompat;        // 2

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
// The table layer's switches: table files, opening, moves, locks, editing.
struct TableSettings {
  bool FlushAfterWrite = false;          // flush after every record write
  bool CountFromFileSize = false;        // record count from the file size on open
  uint8_t MemoVersion = 0x8B;            // version byte of new tables with memo
  uint16_t MemoBlockSize = 512;          // block size of a new memo file
  uint8_t EndOfFileByte = 0x1A;          // byte written after the last record
  uint8_t ExtraVersionPlain = 0;         // extra accepted version byte (0 = none)
  uint8_t ExtraVersionMemo = 0;          // extra accepted memo version (0 = none)
  int CurrentFileMode = OpenSharedReadWrite; // mode used by the next table open
  int DefaultOpenMode = OpenSharedReadWrite;
  int OpenModeOverride = -1;             // -1 = none
  bool HideDeleted = false;              // deleted records are invisible to moves
  bool AnsiTables = false;               // tables opened from now on store ANSI text
  bool SharedMode = true;                // off: no sharing, no locks
  uint8_t LockRetries = 0;               // extra attempts after a failed lock
  LockRetryProc LockRetryHandler;        // asked when the attempts are used up
  uint16_t RecordLockLimit = 0;          // record locks per work area, 0 = no limit
  bool UpdateIndexOnReplace = true;
  bool DeletedMarkOn = true;
  bool DeletedMarkOff = false;
  int32_t PeekCacheSize = 0;             // bytes of the Peek read cache, 0 = none
};
extern TableSettings TableConfig;
// The names the engine reads them by.
inline bool& FlushAfterWrite = TableConfig.FlushAfterWrite;
inline bool& CountFromFileSize = TableConfig.CountFromFileSize;
inline uint8_t& MemoVersion = TableConfig.MemoVersion;
inline uint16_t& MemoBlockSize = TableConfig.MemoBlockSize;
inline uint8_t& EndOfFileByte = TableConfig.EndOfFileByte;
inline uint8_t& ExtraVersionPlain = TableConfig.ExtraVersionPlain;
inline uint8_t& ExtraVersionMemo = TableConfig.ExtraVersionMemo;
inline int& CurrentFileMode = TableConfig.CurrentFileMode;
inline int& DefaultOpenMode = TableConfig.DefaultOpenMode;
inline int& OpenModeOverride = TableConfig.OpenModeOverride;
inline bool& HideDeleted = TableConfig.HideDeleted;
inline bool& AnsiTables = TableConfig.AnsiTables;
inline bool& SharedMode = TableConfig.SharedMode;
inline uint8_t& LockRetries = TableConfig.LockRetries;
inline LockRetryProc& LockRetryHandler = TableConfig.LockRetryHandler;
inline uint16_t& RecordLockLimit = TableConfig.RecordLockLimit;
inline bool& UpdateIndexOnReplace = TableConfig.UpdateIndexOnReplace;
inline bool& DeletedMarkOn = TableConfig.DeletedMarkOn;
inline bool& DeletedMarkOff = TableConfig.DeletedMarkOff;
inline int32_t& PeekCacheSize = TableConfig.PeekCacheSize;

// ------------------------------------------------------------ work areas --
constexpr int MaxWorkAreas = 33;    // areas 1..33 can be selected
constexpr int WorkAreaSlots = 35;   // the table has room for 35

// The current work area's number (Select changes it).
extern uint8_t CurrentArea;         // 1 at start-up

// ------------------------------------------------------------ file search --
// A file FindFirst or FindNext found (files.h).
struct SearchRec {
  std::string name;
  uint64_t size = 0;
};

// -------------------------------------------------------------- memo lines --
// Called with each line of a memo (without its line end); return false to
// stop reading.
using MemoLineProc = bool (*)(void* context, const char* line, size_t length);

}  // namespace qv
