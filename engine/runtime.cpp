// Engine runtime support: error reporter, code texts, string and file-name
// utilities, locale start-up.
#include "engine/runtime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits>

#include "engine/platform.h"

namespace qv {

namespace {

void DefaultHalt(const std::string& text, int exitStatus) {
  std::string out;
  out.reserve(text.size() + 20);
  for (char c : text)
    if (c != '\r') out += c;
  std::fprintf(stderr, "Program halted.\n%s\n", platform::AnsiToUtf8(out).c_str());
  std::fflush(stderr);
  std::exit(exitStatus);
}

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

const char* CodeTextPtr(uint16_t code) {
  if (code >= 1 && code <= 36) return kCodes1to60[code];
  if (code >= 50 && code <= 60) return kNetwork50to60[code - 50];
  if (code >= 100 && code <= 106) return kIo100to106[code - 100];
  if (code >= 150 && code <= 162) {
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
  if (code >= 1203 && code <= 1299) return "Network Error";
  return nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t NameStart(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1]) || path[i - 1] == ':') return i;
  return 0;
}

// Position of the extension's dot, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t start = NameStart(path);
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return std::string::npos;
  return dot;
}

bool WildMatch(const char* pat, const char* s) {
  // Letter case is ignored, as on the system the engine was made for.
  while (*pat) {
    if (*pat == '*') {
      while (*pat == '*') ++pat;
      if (!*pat) return true;
      for (; *s; ++s)
        if (WildMatch(pat, s)) return true;
      return WildMatch(pat, s);
    }
    if (!*s) return false;
    if (*pat != '?' && platform::UpperChar(static_cast<uint8_t>(*pat)) !=
                           platform::UpperChar(static_cast<uint8_t>(*s)))
      return false;
    ++pat;
    ++s;
  }
  return *s == 0;
}

struct SearchState {
  std::string dir;
  std::string pattern;
  DIR* handle = nullptr;
};
SearchState g_search;

bool g_localeDone = false;

}  // namespace

SearchRec LastSearch;
std::vector<std::string> FilesNotErased;

// ------------------------------------------------------ error reporting --

void SetError(uint16_t code, const std::string& message) {
  ErrorCode = code;
  PendingErrorCode = code;
  ErrorMessage = message;
  if (ReportErrors) ReportError();
}

void StoreErrorCode(uint16_t code) {
  ErrorCode = code;
  PendingErrorCode = code;
  ErrorMessage.clear();
  if (ReportErrors) ReportError();
}

int HaltExitStatus(uint16_t code) {
  if (code >= 1 && code <= 255) return code;
  return 255;
}

void ReportError() {
  if (ErrorHalted) return;
  PendingErrorCode = ErrorCode;
  if (ErrorHandler) {
    ErrorHandler();
    return;
  }
  if (ErrorCode == 0) return;
  std::string text = ErrorCodeText(ErrorCode) + "\r\n" + TakeErrorMessage();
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
  if (code == 0) return "";
  const char* t = CodeTextPtr(code);
  return t ? t : "Undefined error";
}

std::string ErrorCodeText(uint16_t code) {
  if (code == 0) return "";
  return "Error # " + std::to_string(code) + " (" + CodeText(code) + ")";
}

std::string TakeErrorMessage() {
  std::string m = std::move(ErrorMessage);
  ErrorMessage.clear();
  PendingErrorCode = 0;
  return m;
}

std::string ErrorReportText() {
  if (PendingErrorCode == 0) return "";
  std::string head = ErrorCodeText(PendingErrorCode);
  return head + "\r\n" + TakeErrorMessage();
}

bool SetReportErrors(bool on) {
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

void FreeMem(void*& p) {
  if (!p) {
    SetError(9, "Attempt to free NIL pointer [FreeMem()]");
  } else {
    std::free(p);
  }
  p = nullptr;
}

// ------------------------------------------------------------- strings --

std::string Upper(std::string s) { return platform::UpperStr(std::move(s)); }
std::string Lower(std::string s) { return platform::LowerStr(std::move(s)); }

std::string TrimRight(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && static_cast<uint8_t>(s[n - 1]) <= 32) --n;
  return s.substr(0, n);
}

std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && static_cast<uint8_t>(s[i]) <= 32) ++i;
  return s.substr(i);
}

std::string AllTrim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string PadRight(const std::string& s, int n) {
  if (n > 255) n = 255;
  if (static_cast<int>(s.size()) >= n) return s;
  return s + std::string(n - s.size(), ' ');
}

std::string ProperCase(const std::string& s) {
  static const std::string breaks = " \"$()*,-./:[\\]";
  std::string r = Lower(s);
  bool capNext = true;
  for (char& c : r) {
    if (capNext) c = static_cast<char>(platform::UpperChar(static_cast<uint8_t>(c)));
    capNext = breaks.find(c) != std::string::npos;
  }
  return r;
}

std::string Replicate(char ch, int n) { return n <= 0 ? std::string() : std::string(n, ch); }

int OccursCount(const std::string& needle, const std::string& s) {
  if (needle.empty() || s.empty()) return 0;
  if (needle.size() == 1) return static_cast<int>(std::count(s.begin(), s.end(), needle[0]));
  int count = 0;
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size()))
    ++count;
  return count;
}

int NthPos(int n, const std::string& needle, const std::string& s) {
  if (n == 0 || needle.empty() || s.size() < needle.size()) return 0;
  std::vector<size_t> hits;
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size())) {
    hits.push_back(p);
    if (n > 0 && static_cast<int>(hits.size()) == n) return static_cast<int>(p) + 1;
  }
  if (n > 0) return 0;
  int k = -n;
  if (k > static_cast<int>(hits.size())) return 0;
  return static_cast<int>(hits[hits.size() - k]) + 1;
}

namespace {

// The keyword search of TakeKeyword, on an upper-cased copy; the removal is
// applied to `s` (which may keep its case) at the same places.
bool TakeKeywordImpl(const std::string& keyword, std::string& s, bool keepCase) {
  std::string up = Upper(s);
  if (!keepCase) s = up;
  bool found = false;
  int n = 1;
  for (;;) {
    int p = NthPos(n, keyword, up);
    if (p < 1) break;
    size_t after = static_cast<size_t>(p - 1) + keyword.size();
    if (after < up.size()) {
      uint8_t c = static_cast<uint8_t>(up[after]);
      if ((c >= '0' && c <= '9') || c == '\\' || c == '_' || platform::IsAlphaChar(c)) {
        ++n;
        continue;
      }
    }
    up.erase(static_cast<size_t>(p - 1), keyword.size());
    s.erase(static_cast<size_t>(p - 1), keyword.size());
    found = true;
  }
  s = AllTrim(s);
  return found;
}

}  // namespace

bool TakeKeyword(const std::string& keyword, std::string& s) {
  return TakeKeywordImpl(keyword, s, false);
}

bool TakeKeywordKeepCase(const std::string& keyword, std::string& s) {
  return TakeKeywordImpl(keyword, s, true);
}

std::string IntToText(int64_t value, int width) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string t(buf, r.ptr);
  if (width > 0 && static_cast<int>(t.size()) < width) t.insert(0, width - t.size(), ' ');
  return t;
}

std::string FloatToText(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  std::string t;
  if (!std::isfinite(value)) {
    t = "0";
  } else {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    t.assign(buf, r.ec == std::errc() ? r.ptr : buf);
    if (t.size() > 1 && t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos)
      t.erase(0, 1);  // "-0.00" reads as "0.00"
  }
  if (decimals > 0 && DecimalPoint != '.') {
    size_t dot = t.find('.');
    if (dot != std::string::npos) t[dot] = DecimalPoint;
  }
  if (width > 0 && static_cast<int>(t.size()) < width) t.insert(0, width - t.size(), ' ');
  return t;
}

namespace {

// Converts a run of decimal digits, saturating instead of overflowing.
int64_t DigitsToInt(const std::string& digits, int64_t limit) {
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > limit) return limit;
  }
  return v;
}

}  // namespace

int16_t TextToSmallInt(const std::string& src) {
  if (src.empty()) return 0;
  std::string s = TrimLeft(src);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  s = TrimLeft(s);
  char thousands = DecimalPoint == '.' ? ',' : '.';
  s.erase(std::remove(s.begin(), s.end(), thousands), s.end());
  size_t dollar = s.find('$');
  if (dollar != std::string::npos) s.erase(dollar, 1);
  size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  size_t k = 0;
  while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || s[k] == '-')) ++k;
  s.resize(k);
  // A text that is not a valid integer (a stray "-") converts as far as it
  // reads; the result is clamped to the 16-bit range.
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  int64_t v = DigitsToInt(s.substr(i), 1000000);
  if (neg) v = -v;
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

int32_t NumericTextToInt(const std::string& src) {
  std::string s = src;
  s.erase(std::remove(s.begin(), s.end(), '$'), s.end());
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '+')) ++i;
  s.erase(0, i);
  if (!s.empty() && s[0] == '-') {
    i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '+' || s[i] == '-')) ++i;
    s.erase(0, i);
    if (!s.empty() && s[0] == DecimalPoint) s.insert(0, "0");
    s.insert(0, "-");
  }
  char thousands = DecimalPoint == '.' ? ',' : '.';
  s.erase(std::remove(s.begin(), s.end(), thousands), s.end());
  if (DecimalPoint != '.') std::replace(s.begin(), s.end(), DecimalPoint, '.');
  if (!s.empty() && s[0] == '.') s.insert(0, "0");
  size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  size_t k = 0;
  while (k < s.size()) {
    char c = s[k];
    if (c == '-' && k > 0) break;
    if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')) break;
    ++k;
  }
  s.resize(k);
  if (!s.empty() && s.back() == '.') s.pop_back();
  size_t dot = s.find('.');
  if (dot != std::string::npos) s.resize(dot);
  bool neg = !s.empty() && s[0] == '-';
  int64_t v = DigitsToInt(neg ? s.substr(1) : s, int64_t(1) << 40);
  if (neg) v = -v;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string IIfText(bool cond, const std::string& a, const std::string& b) { return cond ? a : b; }

std::string ToOem(const std::string& s) { return platform::AnsiToOem(s); }
std::string FromOem(const std::string& s) { return platform::OemToAnsi(s); }

bool ParseDouble(const char* first, const char* last, double& value, const char** end) {
  const char* p = first;
  if (p < last && *p == '+') ++p;  // from_chars refuses a leading plus
  auto r = std::from_chars(p, last, value, std::chars_format::general);
  if (end) *end = r.ec == std::errc() ? r.ptr : first;
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow: keep the sign with an infinite magnitude; underflow: 0.
    bool neg = p < last && *p == '-';
    bool tiny = false;
    for (const char* q = p; q < last; ++q)
      if (*q == 'e' || *q == 'E') {
        tiny = q + 1 < last && q[1] == '-';
        break;
      }
    value = tiny ? 0.0 : (neg ? -HUGE_VAL : HUGE_VAL);
    if (end) {
      const char* q = p;
      while (q < last && ((*q >= '0' && *q <= '9') || *q == '.' || *q == '-' || *q == '+' ||
                          *q == 'e' || *q == 'E'))
        ++q;
      *end = q;
    }
    return true;
  }
  return r.ec == std::errc();
}

std::string FormatDouble(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// ------------------------------------------------------ file names, files --

SplitName SplitFileName(const std::string& path) {
  SplitName r;
  size_t start = NameStart(path);
  r.dir = path.substr(0, start);
  if (!r.dir.empty() && !IsSeparator(r.dir.back()) && r.dir.back() != ':') r.dir += '/';
  size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) {
    r.name = path.substr(start);
  } else {
    r.name = path.substr(start, dot - start);
    r.ext = path.substr(dot);
  }
  if (r.name.size() > 64) r.name.resize(64);
  if (r.ext.size() > 4) r.ext.resize(4);
  return r;
}

bool HasExtension(const std::string& path) { return ExtensionDot(path) != std::string::npos; }

bool HasDirectory(const std::string& path) { return NameStart(path) > 0; }

namespace {

// An extension the engine adds follows the letter case of the name it is
// added to, so that "clients" gets ".dbf" and "CLIENTS" ".DBF".
std::string ExtensionInCaseOf(const std::string& name, const std::string& ext) {
  for (char c : name)
    if (c >= 'a' && c <= 'z') return Lower(ext);
  return ext;
}

}  // namespace

std::string DefaultExtension(const std::string& path, const std::string& ext) {
  if (HasExtension(path)) return path;
  size_t start = NameStart(path);
  std::string name = TrimRight(path.substr(start));
  return path.substr(0, start) + name + "." + ExtensionInCaseOf(name, ext.substr(0, 3));
}

std::string ForceExtension(const std::string& path, const std::string& ext) {
  return StripExtension(path) + "." + ExtensionInCaseOf(path.substr(NameStart(path)), ext);
}

std::string StripExtension(const std::string& path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string ExpandPath(const std::string& path) { return platform::ExpandPath(path); }

bool FileExists(const std::string& path) { return platform::FileExists(path); }

namespace {

bool SearchStep(SearchRec& rec) {
  if (!g_search.handle) return false;
  while (dirent* e = readdir(g_search.handle)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!WildMatch(g_search.pattern.c_str(), name.c_str())) continue;
    std::string full = g_search.dir + name;
    platform::FileHandle h;
    uint64_t size = 0;
    if (platform::OpenFile(full, platform::ModeRead | platform::ShareDenyNone, h) == 0) {
      platform::FileSize(h, size);
      platform::CloseFile(h);
    } else if (e->d_type == DT_DIR) {
      continue;
    }
    rec.name = name;
    rec.size = size;
    LastSearch = rec;
    return true;
  }
  return false;
}

}  // namespace

bool FindFirst(const std::string& pattern, SearchRec& rec) {
  FindClose();
  SplitName sp = SplitFileName(ExpandPath(pattern));
  g_search.dir = sp.dir;
  g_search.pattern = sp.name + sp.ext;
  g_search.handle = opendir(sp.dir.empty() ? "." : sp.dir.c_str());
  return SearchStep(rec);
}

bool FindNext(SearchRec& rec) { return SearchStep(rec); }

void FindClose() {
  if (g_search.handle) closedir(g_search.handle);
  g_search.handle = nullptr;
}

void EraseFiles(const std::string& pattern) {
  ErrorCode = 0;
  FilesNotErased.clear();
  if (pattern.find_first_of("*?") == std::string::npos) {
    int rc = platform::DeleteFile(platform::ResolvePath(pattern));
    if (rc != 0) SetError(static_cast<uint16_t>(rc), "Error erasing " + pattern);
    return;
  }
  std::string full = ExpandPath(pattern);
  SplitName sp = SplitFileName(full);
  std::vector<std::string> matches;
  SearchRec rec;
  for (bool ok = FindFirst(full, rec); ok; ok = FindNext(rec)) matches.push_back(rec.name);
  FindClose();
  int failed = 0;
  for (const std::string& name : matches) {
    if (platform::DeleteFile(sp.dir + name) != 0) {
      ++failed;
      FilesNotErased.push_back(sp.dir + name);
    }
  }
  if (failed > 0)
    SetError(5, "Could not erase " + std::to_string(failed) + " files like " + pattern);
}

int64_t DiskFreeKB(const std::string& path) { return platform::DiskFreeKB(path); }

std::string UniqueFilename() {
  std::string path;
  int rc = platform::TempFileName(path);
  if (rc != 0) {
    SetError(static_cast<uint16_t>(rc), "Error requesting unique file name [UniqueFilename]");
    return "";
  }
  return path;
}

uint32_t Ticks() { return platform::Ticks(); }

void Today(int& year, int& month, int& day, int& dayOfWeek) {
  platform::LocalDate(year, month, day, dayOfWeek);
}

// ------------------------------------------------------------ start-up --

void ApplyLocaleForDateCode(int code) {
  if (code >= 3 && code <= 6) {
    DecimalPoint = ',';
    ThousandsSeparator = '.';
  } else {
    DecimalPoint = '.';
    ThousandsSeparator = code == 8 ? ' ' : ',';
  }
}

void StartupLocale(bool force) {
  if (g_localeDone && !force) return;
  g_localeDone = true;
  int primary = 0, sub = 0;
  platform::StartupLanguage(primary, sub);
  int code = 0;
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
  CenturyBase = static_cast<int16_t>(y - 70);
}

}  // namespace qv
