// Engine runtime support: the error reporter, the texts of the error codes,
// memory accounting and the locale start-up.
#include "engine/runtime.h"

#include <cstdlib>
#include <limits>

#include "engine/platform.h"
#include "engine/state.h"

namespace qv {

namespace {

// Removes every carriage return, so the "\r\n" that ReportError puts between the code text and the
// message reaches standard error as a single line end; the report is prefixed with "Program
// halted.", passed through platform::AnsiToUtf8, and the process then exits with the given status.
void DefaultHalt(const std::string& text, int exitStatus) {
  std::string out;
  out.reserve(text.size() + 20);
  for (char c : text)
    if (c != '\r') out += c;
  platform::WriteStandardError("Program halted.\n" + platform::AnsiToUtf8(out) + "\n");
  platform::ExitProcess(exitStatus);
}

// Indexed directly by the code, so slot 0 stays empty, and 37 slots cover codes 1 to 36; slot 7 is
// also empty, so code 7 is reported as "Undefined error".
const char* const kCodes1to60[] = {
    nullptr,
    "Invalid DOS function code",
    "File not found",
    "Path not found",
    "Too many open files",
    "File access denied",
    "Invalid file handle",
    nullptr,
    "Not enough memory",
    "Memory block address invalid",
    "Environment invalid",
    "Format invalid",
    "Invalid file access code",
    "Data invalid",
    "Unknown unit",
    "Invalid drive number",
    "Cannot remove current directory",
    "Cannot rename across drives",
    "Too many open files",
    "Disk write-protected",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "CRC error in data",
    "Bad drive request structure length",
    "Disk seek error",
    "Unknown media type",
    "Disk sector not found",
    "Printer out of paper",
    "Device write fault",
    "Device read fault",
    "General failure",
    "File sharing violation",
    "File lock violation",
    "Disk change invalid",
    "File Control Block unavailable",
    "File sharing buffer overflow",
};

// Slot i holds code 50 + i; the eleven entries cover 50 to 60.
const char* const kNetwork50to60[] = {
    "Unsupported network request",
    "Remote machine not listening",
    "Duplicate name on network",
    "Network name not found",
    "Network busy",
    "Device no longer exists on network",
    "Net-Bios command limit exceeded",
    "Error in network adapter hardware",
    "Incorrect response from network",
    "Unexpected network error",
    "Remote adapter incompatible",
};

const char* const kIo100to106[] = {
    "Disk read error",
    "Disk write error (probable cause: Disk Full).",
    "File not assigned",
    "File not open",
    "File not open for input",
    "File not open for output",
    "Invalid numeric format",
};

const char* const kRuntime200to209[] = {
    "Division by zero error",
    "Range check error",
    "Stack overflow error",
    "Heap overflow error",
    "Invalid pointer operation",
    "Floating point overflow",
    "Floating point underflow",
    "Invalid floating point operation",
    "Overlay-manager not installed",
    "Overlay file read error",
};

const char* const kEngine210to231[] = {
    "Not a dBASE data file",
    "Invalid database field type encountered",
    "Request beyond range",
    "End of file found unexpectedly",
    "File already in use",
    "No database in use",
    "GP Fault",
    "Insufficient memory",
    "Invalid pointer specified",
    "Cannot duplicate file handle",
    "Invalid parameter",
    "Index file not open",
    "Corrupted index file",
    "Index version mismatch",
    "Cyclical relationship detected",
    "Exclusive Use() required",
    "BROWSE not active",
    "Insufficient disk space ",
    "Unbalanced Push/Pop operation ",
    "dBASE IV memo files not supported",
    "No dBASE memory variables loaded",
    "Screen library not open",
};

// Returns nullptr for any code that no range or case below covers; CodeText turns that into
// "Undefined error".
const char* CodeTextPtr(uint16_t code) {
  if (code >= 1 && code <= 36) return kCodes1to60[code];
  if (code >= 50 && code <= 60) return kNetwork50to60[code - 50];
  if (code >= 100 && code <= 106) return kIo100to106[code - 100];
  if (code >= 150 && code <= 162) {
    // Codes 150 to 162 reuse texts from the first table; for example, 152 takes map[2] = 21,
    // "Drive not ready", and 162 takes slot 32, "File sharing violation".
    static const uint16_t map[] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32};
    return kCodes1to60[map[code - 150]];
  }
  if (code >= 200 && code <= 209) return kRuntime200to209[code - 200];
  if (code >= 210 && code <= 231) return kEngine210to231[code - 210];
  switch (code) {
    case 239: return "Missing colon in time";
    case 240: return "Non-numeric character in time";
    case 241: return "Invalid time specified";
    case 242: return "Negative time specified";
    case 243: return "TimeDiff result negative";
    case 254: return "Quorvan internal error";
    case 266: return "Invalid size";
    case 1003: return "Invalid memo address";
    case 1004: return "Disk full";
    case 1005: return "Memo file write error";
    case 1007: return "Memo file is already open";
    case 1012: return "Insufficient disk space to pack memo file";
    case 1017: return "Cannot lock memo file";
    case 1018: return "Cannot unlock memo file";
    case 1019: return "Invalid memo operation: database not open or no memo field in database";
    case 1100: return "Not a valid operation on Linked List";
    case 1101: return "Virtual File Manager Unit not Linked in";
    case 1102: return "Virtual File Memory Management Error";
    case 1103: return "Invalid Operation ";
    case 1200: return "Record not locked";
    case 1201: return "File not locked";
    case 1202:
      return "Semaphore file error. Possible solutions: log into network or load SHARE.EXE "
             "before running Windows";
    case 1300: return "File format not supported";
    default: break;
  }
  // Checked after the switch, so 1200 to 1202 keep their own texts and only 1203 to 1299 share
  // "Network Error".
  if (code >= 1203 && code <= 1299) return "Network Error";
  return nullptr;
}

// Lets StartupLocale run once unless it is forced.
bool g_localeDone = false;

}  // namespace

// ------------------------------------------------------ error reporting --

void SetError(uint16_t code, const std::string& message) {
  // Sets the pending code as well, so a later ErrorReportText still finds this code after
  // ErrorCode is cleared or overwritten.
  ErrorCode = code;
  PendingErrorCode = code;
  ErrorMessage = message;
  if (ReportErrors) ReportError();
}

void StoreErrorCode(uint16_t code) {
  ErrorCode = code;
  PendingErrorCode = code;
  // A code stored without a message must not be reported with the message left by an earlier
  // failure.
  ErrorMessage.clear();
  if (ReportErrors) ReportError();
}

void SetErrorCode(uint16_t code) { ErrorCode = code; }

void ClearErrorCode() { ErrorCode = 0; }

void RecordError(uint16_t code, const std::string& message) {
  ErrorCode = code;
  ErrorMessage = message;
}

void SetPendingErrorCode(uint16_t code) { PendingErrorCode = code; }

void RestoreErrorState(uint16_t code, uint16_t pending, const std::string& message) {
  ErrorCode = code;
  PendingErrorCode = pending;
  ErrorMessage = message;
}

ErrorState SaveErrorState() { return ErrorState{ErrorCode, PendingErrorCode, ErrorMessage}; }

void RestoreErrorState(const ErrorState& state) { RestoreErrorState(state.code, state.pending, state.message); }

int HaltExitStatus(uint16_t code) {
  // Codes above 255 do not fit in 8 bits; for example, 1003 exits with 255.
  if (code >= 1 && code <= 255) return code;
  return 255;
}

void ReportError() {
  // Once a halt has begun, a HaltHandler that returns, or an error raised during the halt, must
  // not start a second report.
  if (ErrorHalted) return;
  PendingErrorCode = ErrorCode;
  // An installed handler takes over the whole report; it can read ErrorCode and the message, which
  // are still intact at this point.
  if (ErrorHandler) {
    ErrorHandler();
    return;
  }
  if (ErrorCode == 0) return;
  // TakeErrorMessage empties the message and clears the pending code, so the same failure is not
  // reported twice.
  std::string text = ErrorCodeText(ErrorCode) + "\r\n" + TakeErrorMessage();
  // The exception is raised before the cut to 255 characters and before ErrorHalted is set, so it
  // carries the full text and later reports still work.
  if (RaiseErrors) throw EQuorvanError(text);
  if (text.size() > 255) text.resize(255);
  ErrorHalted = true;
  int status = HaltExitStatus(ErrorCode);
  if (HaltHandler)
    HaltHandler(text, status);
  else
    DefaultHalt(text, status);
}

std::string CodeText(uint16_t code) {
  // Code 0 means no error, so its text is empty rather than "Undefined error".
  if (code == 0) return "";
  const char* t = CodeTextPtr(code);
  return t ? t : "Undefined error";
}

std::string ErrorCodeText(uint16_t code) {
  if (code == 0) return "";
  // For example, 1250 gives "Error # 1250 (Network Error)".
  return "Error # " + std::to_string(code) + " (" + CodeText(code) + ")";
}

std::string TakeErrorMessage() {
  // A moved-from string has unspecified contents, so the clear() that follows is what guarantees
  // an empty message.
  std::string m = std::move(ErrorMessage);
  ErrorMessage.clear();
  PendingErrorCode = 0;
  return m;
}

std::string ErrorReportText() {
  // Builds the report from the pending code, not ErrorCode, so it still works after the code alone
  // has been cleared; the message is consumed just as it is in ReportError.
  if (PendingErrorCode == 0) return "";
  std::string head = ErrorCodeText(PendingErrorCode);
  return head + "\r\n" + TakeErrorMessage();
}

bool SetReportErrors(bool on) {
  // Returns the old value so that a caller such as ReportErrorsOff can put it back.
  bool was = ReportErrors;
  ReportErrors = on;
  return was;
}

bool SetRaiseErrors(bool on) {
  bool was = RaiseErrors;
  RaiseErrors = on;
  return was;
}

void RaiseEngineError(const std::string& text) { throw EQuorvanError(text); }

// ---------------------------------------------------------------- memory --

int32_t MemAvail() { return std::numeric_limits<int32_t>::max(); }

// The block must come from the malloc family, since it is released with std::free; the pointer is
// set to null on both paths.
void FreeMem(void*& p) {
  if (!p) {
    SetError(9, "Attempt to free NIL pointer [FreeMem()]");
  } else {
    std::free(p);
  }
  p = nullptr;
}

// ------------------------------------------------------------ start-up --

void ApplyLocaleForDateCode(int code) {
  // Date codes 3 to 6 swap the separators; for example, code 5 gives 1.234,5.
  if (code >= 3 && code <= 6) {
    DecimalPoint = ',';
    ThousandsSeparator = '.';
  } else {
    DecimalPoint = '.';
    // Only code 8 groups thousands with a space; every other code outside 3 to 6 uses a comma.
    ThousandsSeparator = code == 8 ? ' ' : ',';
  }
}

void StartupLocale(bool force) {
  if (g_localeDone && !force) return;
  // Set before the work is done, so a forced call and a first call behave the same way.
  g_localeDone = true;
  int primary = 0, sub = 0;
  platform::StartupLanguage(primary, sub);
  int code = 0;
  // The sub-language matters only for primary codes 9 and 12; for example, 12 with sub 3 gives
  // code 7, which keeps '.' and ','.
  switch (primary) {
    case 7: code = 5; break;
    case 9: code = sub == 1 ? 0 : 2; break;
    case 10: code = 6; break;
    case 12: code = sub == 3 ? 7 : 4; break;
    case 16: code = 3; break;
    case 25: code = 8; break;
    default: code = 0; break;
  }
  DateFormatCode = static_cast<uint8_t>(code);
  ApplyLocaleForDateCode(code);
  int y, m, d, dow;
  Today(y, m, d, dow);
  // The two-digit year window starts 70 years before today's year.
  CenturyBase = static_cast<int16_t>(y - 70);
}

}  // namespace qv
