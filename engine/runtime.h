// Engine runtime support: the error state and its reporter, the texts of the
// error codes, memory accounting and the locale start-up. The string, number
// and file-name utilities that the rest of the engine calls come with it
// (engine/strings.h, engine/numbers.h, engine/files.h).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/files.h"
#include "engine/numbers.h"
#include "engine/settings.h"
#include "engine/strings.h"

namespace qv {

// The engine's exception; its message is the full report text.
class EQuorvanError : public std::runtime_error {
 public:
  explicit EQuorvanError(const std::string& text) : std::runtime_error(text) {}
};

// ------------------------------------------------------ error reporting --
void SetError(uint16_t code, const std::string& message);
void ReportError();
// Stores an operating-system or I/O code without a message of its own (the
// pending code is set and any stale message cleared), then reports it when
// ReportErrors is on.
void StoreErrorCode(uint16_t code);
// The error state is written only through these (everything else reads
// ErrorCode and ErrorMessage). None of them reports.
void SetErrorCode(uint16_t code);     // the code alone
void ClearErrorCode();
// Records a code and its message for the caller to report or pass on (the
// pending code is left as it is).
void RecordError(uint16_t code, const std::string& message);
void SetPendingErrorCode(uint16_t code);
// Puts back an error state saved before clean-up that records errors of its own.
void RestoreErrorState(uint16_t code, uint16_t pending, const std::string& message);
// The whole error state as one value, for a caller that must run clean-up
// that records errors of its own and then give back what it had.
struct ErrorState {
  uint16_t code = 0;
  uint16_t pending = 0;
  std::string message;
};
ErrorState SaveErrorState();
void RestoreErrorState(const ErrorState& state);
std::string CodeText(uint16_t code);       // the text alone ("File not found")
std::string ErrorCodeText(uint16_t code);  // "Error # 2 (File not found)"
std::string TakeErrorMessage();
std::string ErrorReportText();
bool SetReportErrors(bool on);
bool SetRaiseErrors(bool on);
[[noreturn]] void RaiseEngineError(const std::string& text);
// Exit status of a halt: the code when it fits in 8 bits, else 255; never 0.
int HaltExitStatus(uint16_t code);

// Restores ReportErrors (and RaiseErrors) when it leaves scope.
class ReportErrorsOff {
 public:
  ReportErrorsOff() : saved_(SetReportErrors(false)) {}
  ~ReportErrorsOff() { SetReportErrors(saved_); }
  ReportErrorsOff(const ReportErrorsOff&) = delete;
  ReportErrorsOff& operator=(const ReportErrorsOff&) = delete;

 private:
  bool saved_;
};

// ---------------------------------------------------------------- memory --
// The engine never runs short of memory in its own accounting: MemAvail
// answers the largest positive 32-bit integer.
int32_t MemAvail();
// Releases a block; a null pointer is recorded as code 9.
void FreeMem(void*& p);

// ------------------------------------------------------------ start-up --
// Chooses the date format code, decimal point, thousands separator and
// century base from the user's language. Runs once; later calls do nothing
// unless forced.
void StartupLocale(bool force = false);
// Applies the settings that follow a date format code (decimal point and
// thousands separator).
void ApplyLocaleForDateCode(int code);

}  // namespace qv
