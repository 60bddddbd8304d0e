// Engine runtime support: the error state and its reporter, the texts of the
// error codes, and the small string, number and file-name utilities that the
// rest of the engine calls.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/state.h"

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

// ------------------------------------------------------------- strings --
std::string Upper(std::string s);
std::string Lower(std::string s);
std::string TrimRight(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string AllTrim(const std::string& s);
std::string PadRight(const std::string& s, int n);
std::string ProperCase(const std::string& s);
std::string Replicate(char ch, int n);
int OccursCount(const std::string& needle, const std::string& s);
int NthPos(int n, const std::string& needle, const std::string& s);
// Removes every standalone occurrence of an option word (given in capitals)
// from a command; the rest is upper-cased and trimmed.
bool TakeKeyword(const std::string& keyword, std::string& s);
// The same test and removal, but the rest keeps its letter case (used for
// file names, which are created in the caller's case).
bool TakeKeywordKeepCase(const std::string& keyword, std::string& s);
std::string IntToText(int64_t value, int width);
std::string FloatToText(double value, int width, int decimals);
int16_t TextToSmallInt(const std::string& s);
int32_t NumericTextToInt(const std::string& s);
std::string IIfText(bool cond, const std::string& a, const std::string& b);
std::string ToOem(const std::string& s);
std::string FromOem(const std::string& s);
// Decimal conversions that never depend on the C locale.
bool ParseDouble(const char* first, const char* last, double& value, const char** end = nullptr);
std::string FormatDouble(double value);  // shortest text that reads back the same

// ------------------------------------------------------ file names, files --
struct SplitName {
  std::string dir;   // with a trailing separator when not empty
  std::string name;  // without extension, at most 64 characters
  std::string ext;   // with its dot, at most 4 characters
};
SplitName SplitFileName(const std::string& path);
std::string DefaultExtension(const std::string& path, const std::string& ext);
std::string ForceExtension(const std::string& path, const std::string& ext);
std::string StripExtension(const std::string& path);
bool HasExtension(const std::string& path);
bool HasDirectory(const std::string& path);
std::string ExpandPath(const std::string& path);
bool FileExists(const std::string& path);

struct SearchRec {
  std::string name;
  uint64_t size = 0;
};
// Directory search with "*" and "?" (letter case ignored); the last result
// is kept in LastSearch.
extern SearchRec LastSearch;
bool FindFirst(const std::string& pattern, SearchRec& rec);
bool FindNext(SearchRec& rec);
void FindClose();
// Files that the last EraseFiles could not delete.
extern std::vector<std::string> FilesNotErased;
void EraseFiles(const std::string& pattern);
int64_t DiskFreeKB(const std::string& path);
std::string UniqueFilename();
uint32_t Ticks();
void Today(int& year, int& month, int& day, int& dayOfWeek);

// ------------------------------------------------------------ start-up --
// Chooses the date format code, decimal point, thousands separator and
// century base from the user's language. Runs once; later calls do nothing
// unless forced.
void StartupLocale(bool force = false);
// Applies the settings that follow a date format code (decimal point and
// thousands separator).
void ApplyLocaleForDateCode(int code);

}  // namespace qv
