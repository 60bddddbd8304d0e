// The expression function library, and the conversions the evaluator uses
// for field values (numeric text, stored dates).
//
// Counts and positions given as numbers are truncated toward zero (and
// clamped) before use. Texts never grow beyond 255 characters: REPLICATE,
// SPACE, STR and STUFF stop there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/dates.h"
#include "engine/runtime.h"
#include "engine/state.h"
#include "engine/workarea.h"
#include "expr/evaluator.h"
#include "expr/expr_state.h"
#include "expr/machine.h"

namespace qv::expr {

namespace {

constexpr double Pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void PushString(Machine& m, const std::string& s) {
  m.PushText(s.data(), static_cast<uint32_t>(s.size()));
}

// The date text (DTOC) of a day number, the form DAY, MONTH, DOW, CDOW and
// CMONTH are read from.
std::string DateText(double day) { return DayNumberToText(day); }

}  // namespace

// --------------------------------------------------------- field values --

double FieldNumber(const char* p, uint32_t n) {
  const char* end = p + n;
  while (p < end && *p == ' ') ++p;
  if (p == end) return 0.0;
  // Plain decimals of up to 15 digits are read exactly by one division.
  const char* q = p;
  bool negative = false;
  if (*q == '-' || *q == '+') negative = *q++ == '-';
  uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  bool dot = false, any = false;
  for (; q < end; ++q) {
    if (IsDigit(*q)) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*q - '0');
      any = true;
      if (mantissa != 0) ++digits;
      if (dot) ++fraction;
    } else if (*q == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  const char* rest = q;
  while (rest < end && *rest == ' ') ++rest;
  if (any && rest == end && digits <= 15 && fraction <= 22) {
    const double v = static_cast<double>(mantissa) / Pow10[fraction];
    return negative ? -v : v;
  }
  // Anything else through the decimal conversion; text that does not begin
  // like a number (no digits, "inf", "nan", "****") reads as 0.
  q = p;
  if (q < end && (*q == '-' || *q == '+')) ++q;
  if (q == end || !(IsDigit(*q) || *q == '.')) return 0.0;
  double v = 0.0;
  if (!ParseDouble(p, end, v) || !std::isfinite(v)) return 0.0;
  return v;
}

// Stored dates of the evaluator's fast paths; the arithmetic is the date
// unit's (engine/dates.h).
bool PlainStoredDate(const char* p, uint32_t n) {
  if (n != 8) return false;
  for (int i = 0; i < 8; ++i)
    if (!IsDigit(p[i])) return false;
  const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
  const int mo = (p[4] - '0') * 10 + (p[5] - '0');
  const int d = (p[6] - '0') * 10 + (p[7] - '0');
  return y >= 1 && DayOfYear(y, mo, d) > 0;
}

double StoredDate(const char* p, uint32_t n) {
  if (PlainStoredDate(p, n)) {
    const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    const int mo = (p[4] - '0') * 10 + (p[5] - '0');
    const int d = (p[6] - '0') * 10 + (p[7] - '0');
    return DayNumber(y, mo, d);
  }
  return StoredToDayNumber(std::string(p, n));
}

void WriteStoredDate(double day, char* out) {
  int y, mo, d;
  if (!DayNumberToYMD(day, y, mo, d)) {
    std::memset(out, ' ', 8);
    return;
  }
  out[0] = static_cast<char>('0' + y / 1000 % 10);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[4] = static_cast<char>('0' + mo / 10);
  out[5] = static_cast<char>('0' + mo % 10);
  out[6] = static_cast<char>('0' + d / 10);
  out[7] = static_cast<char>('0' + d % 10);
}

// ---------------------------------------------------------------- STR --

// The number rounded to `decimals` places, half away from zero on its
// shortest decimal form (so STR(2.5) is 3 and STR(1.005, 4, 2) is 1.01),
// right-aligned in `width` characters; `width` asterisks when it is longer.
uint32_t FormatStr(double value, int32_t width, int32_t decimals, char* out) {
  const uint32_t w = static_cast<uint32_t>(std::clamp<int32_t>(width, 0, static_cast<int32_t>(MaxText)));
  const int32_t d = std::max<int32_t>(decimals, 0);
  auto stars = [&]() {
    std::memset(out, '*', w);
    return w;
  };
  // The shortest result is one digit, then "." and the decimals.
  if (!std::isfinite(value) || (d > 0 ? d + 2 : 1) > static_cast<int32_t>(w)) return stars();

  // A number that has no more than `decimals` places and 15 digits is
  // written as it is: no rounding to decide.
  const double magnitude = std::fabs(value);
  if (d <= 15 && magnitude < 1e15) {
    const double scaled = std::nearbyint(magnitude * Pow10[d]);
    if (scaled < 1e15 && scaled / Pow10[d] == magnitude) {
      char text[40];
      uint32_t n = 0;
      char digits[20];
      int k = 0;
      for (uint64_t r = static_cast<uint64_t>(scaled); r != 0 || k <= d; r /= 10)
        digits[k++] = static_cast<char>('0' + r % 10);
      if (value < 0 && scaled != 0) text[n++] = '-';
      for (int i = k - 1; i >= 0; --i) {
        text[n++] = digits[i];
        if (i == d && d > 0) text[n++] = '.';
      }
      if (n > w) return stars();
      std::memset(out, ' ', w - n);
      std::memcpy(out + (w - n), text, n);
      return w;
    }
  }

  // Shortest digits and exponent: value = 0.D1D2..Dk * 10^point.
  char sci[64];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digit[32];
  int k = 0;
  const char* s = sci;
  for (; s < res.ptr && *s != 'e'; ++s)
    if (IsDigit(*s)) digit[k++] = *s;
  int exponent = 0;
  if (s < res.ptr) std::from_chars(s + (s[1] == '+' ? 2 : 1), res.ptr, exponent);
  int point = exponent + 1;
  if (point > static_cast<int>(MaxText)) return stars();

  // Round at `cut` digits.
  const int cut = point + d;
  if (cut < k) {
    const bool up = cut >= 0 && digit[cut] >= '5';
    k = std::max(cut, 0);
    if (up) {
      int i = k - 1;
      while (i >= 0 && digit[i] == '9') digit[i--] = '0';
      if (i >= 0) {
        ++digit[i];
      } else {  // 9.99 -> 10.0: a new leading digit
        std::memmove(digit + 1, digit, static_cast<size_t>(k));
        digit[0] = '1';
        ++k;
        ++point;
      }
    }
  }
  auto digitAt = [&](int i) { return i >= 0 && i < k ? digit[i] : '0'; };

  char text[2 * MaxText + 8];
  uint32_t n = 0;
  bool nonZero = false;
  for (int i = 0; i < k; ++i) nonZero = nonZero || digit[i] != '0';
  if (value < 0 && nonZero) text[n++] = '-';
  if (point <= 0) {
    text[n++] = '0';
  } else {
    for (int i = 0; i < point; ++i) text[n++] = digitAt(i);
  }
  if (d > 0) {
    text[n++] = '.';
    for (int i = 0; i < d; ++i) text[n++] = digitAt(point + i);
  }
  if (n > w) return stars();
  std::memset(out, ' ', w - n);
  std::memcpy(out + (w - n), text, n);
  return w;
}

// ------------------------------------------------------------ SOUNDEX --

}  // namespace qv::expr

namespace qv {

void SoundexCode(const char* text, size_t n, int length, char* out) {
  static constexpr char Codes[] = "01230120022455012623010202";
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (length <= 0) return;
  n = std::min<size_t>(n, 100);
  std::memset(out, '0', static_cast<size_t>(length));
  if (n == 0) return;
  const char first = upper(text[0]);
  out[0] = first;
  char last = isLetter(first) ? Codes[first - 'A'] : '0';
  int filled = 1;
  for (size_t i = 1; i < n && filled < length; ++i) {
    const char c = upper(text[i]);
    if (!isLetter(c)) continue;
    const char code = Codes[c - 'A'];
    if (code != last) {
      if (code != '0') out[filled++] = code;
      last = code;
    }
  }
}

}  // namespace qv

namespace qv::expr {

// ---------------------------------------------------------------- VAL --

// Leading blanks, one sign, digits, one ".", an exponent with optional
// sign; what follows is ignored, and text without digits gives 0.
double ValueOfText(const char* text, uint32_t n) {
  const char* p = text;
  const char* end = text + n;
  while (p < end && *p == ' ') ++p;
  const char* start = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  bool digits = false;
  while (p < end && IsDigit(*p)) ++p, digits = true;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, digits = true;
  }
  if (!digits) return 0.0;
  if (p < end && (*p == 'E' || *p == 'e')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && IsDigit(*q)) {
      while (q < end && IsDigit(*q)) ++q;
      p = q;
    }
  }
  double v = 0.0;
  if (!ParseDouble(start, p, v)) return 0.0;
  return v;
}

// -------------------------------------------------------------- ROUND --

double CutDecimals(double value, double digits) {
  if (!std::isfinite(value)) return value;
  const int64_t d = TruncToInt64(digits);
  if (d <= 0) return std::trunc(value) + 0.0;
  // The number as written: the shortest decimal text that reads back as
  // it, d.ddd...e[+-]x. The cut keeps the digits down to the d-th decimal
  // place and drops the rest, toward zero, so that ROUND(2.3, 1) is 2.3
  // and not the 2.2999... of its binary image.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (r.ec != std::errc()) return value;
  const std::string text(buf, r.ptr);
  const size_t e = text.find('e');
  if (e == std::string::npos) return value;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string mantissa;
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') mantissa += text[i];
  // Digit k of the mantissa has the place value 10^(exponent - k).
  const int64_t keep = static_cast<int64_t>(exponent) + d + 1;
  if (keep >= static_cast<int64_t>(mantissa.size())) return value;  // nothing beyond the cut
  if (keep <= 0) return 0.0;
  mantissa.resize(static_cast<size_t>(keep));
  const std::string cut = mantissa.substr(0, 1) + "." + mantissa.substr(1) + "e" + std::to_string(exponent);
  double v = 0.0;
  std::from_chars(cut.data(), cut.data() + cut.size(), v);
  if (v == 0.0) return 0.0;
  return value < 0 ? -v : v;
}

// ------------------------------------------------------------ dispatch --

void CallFunction(Machine& m, const Instr& ins) {
  char buf[2 * MaxText + 8];
  switch (ins.op) {
    // ---- numbers ----
    case tkABS: m.Top().num = std::fabs(m.Top().num); return;
    case tkINT: m.Top().num = std::trunc(m.Top().num); return;
    case tkROUND: {
      const double d = m.PopNum();
      m.Top().num = CutDecimals(m.Top().num, d);
      return;
    }
    case tkMOD: {
      const double y = m.PopNum();
      const double x = m.Top().num;
      // The remainder of the truncated operands, exact at any magnitude
      // (fmod is exact); infinities and NaN count as the engine's limits.
      const bool finite = std::isfinite(x) && std::isfinite(y);
      const double b = finite ? std::trunc(y) : static_cast<double>(TruncToInt64(y));
      const double a = finite ? std::trunc(x) : static_cast<double>(TruncToInt64(x));
      if (b == 0.0) {
        SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
        m.Top().num = 0.0;
      } else {
        m.Top().num = std::fmod(a, b) + 0.0;  // the sign of a; no negative zero
      }
      return;
    }
    case tkMIN: case tkMAX: {
      const double b = m.PopNum();
      const double a = m.Top().num;
      m.Top().num = ins.op == tkMAX ? (a > b ? a : b) : (a < b ? a : b);
      return;
    }
    case tkRECNO: {
      WorkArea* wa = CurrentWorkArea();
      m.PushNum(wa ? static_cast<double>(wa->table.currentRecord) : 0.0);
      return;
    }

    // ---- texts to numbers ----
    case tkVAL: {
      const Slot s = m.PopText();
      m.PushNum(ValueOfText(m.Text(s), s.len));
      return;
    }
    case tkLEN: {
      const Slot s = m.PopText();
      m.PushNum(s.len);
      return;
    }
    case tkASC: {
      const Slot s = m.PopText();
      m.PushNum(s.len ? static_cast<uint8_t>(m.Text(s)[0]) : 0);
      return;
    }
    case tkAT: {
      const Slot hay = m.PopText();
      const Slot needle = m.PopText();
      size_t at = std::string_view::npos;
      if (needle.len > 0)
        at = std::string_view(m.Text(hay), hay.len).find(std::string_view(m.Text(needle), needle.len));
      m.PushNum(at == std::string_view::npos ? 0.0 : static_cast<double>(at + 1));
      return;
    }

    // ---- dates ----
    case tkDATE: {
      int y, mo, d, dow;
      Today(y, mo, d, dow);
      m.PushNum(DayNumber(y, mo, d));
      return;
    }
    case tkCTOD: {
      const Slot s = m.PopText();
      m.PushNum(TextToDayNumber(std::string(m.Text(s), std::min<uint32_t>(s.len, 10))));
      return;
    }
    // DAY, MONTH and YEAR are the numbers DTOC writes; for a blank date 0.
    case tkDAY: case tkMONTH: case tkYEAR: {
      int y, mo, d;
      double v = 0.0;
      if (DayNumberToYMD(m.Top().num, y, mo, d))
        v = ins.op == tkDAY ? d : ins.op == tkMONTH ? mo : (CenturyOn ? y : y % 100);
      m.Top().num = v;
      return;
    }
    case tkDOW: m.Top().num = DayOfWeekNumber(m.Top().num); return;
    case tkCDOW: PushString(m, DayNameNumber(m.PopNum())); return;
    case tkCMONTH: PushString(m, MonthName(DateText(m.PopNum()))); return;
    case tkDTOC: PushString(m, DayNumberToText(m.PopNum())); return;
    case tkDTOS: {
      const double day = m.PopNum();
      if (char* p = m.PushTextSpace(8)) WriteStoredDate(day, p);
      return;
    }

    // ---- logicals ----
    case tkDELETED: {
      WorkArea* wa = CurrentWorkArea();
      m.PushLogical(wa && !wa->table.recordBuffer.empty() && wa->table.recordBuffer[0] == '*');
      return;
    }

    // ---- texts, in place on the top entry ----
    case tkUPPER: case tkLOWER: {
      const Slot& s = m.Top();
      const uint8_t* map = ins.op == tkUPPER ? UpperMap : LowerMap;
      char* p = m.Text(s);
      for (uint32_t i = 0; i < s.len; ++i) p[i] = static_cast<char>(map[static_cast<uint8_t>(p[i])]);
      return;
    }
    case tkTRIM: case tkRTRIM: {
      const Slot& s = m.Top();
      uint32_t n = s.len;
      while (n > 0 && m.Text(s)[n - 1] == ' ') --n;
      m.SetTopLength(n);
      return;
    }
    case tkLTRIM: {
      const Slot& s = m.Top();
      uint32_t i = 0;
      while (i < s.len && m.Text(s)[i] == ' ') ++i;
      std::memmove(m.Text(s), m.Text(s) + i, s.len - i);
      m.SetTopLength(s.len - i);
      return;
    }
    case tkLEFT: {
      const int32_t n = TruncToCount(m.PopNum());
      const Slot& s = m.Top();
      if (n <= 0) m.SetTopLength(0);
      else if (static_cast<uint32_t>(n) < s.len) m.SetTopLength(static_cast<uint32_t>(n));
      return;
    }
    case tkRIGHT: {
      const int32_t n = TruncToCount(m.PopNum());
      const Slot& s = m.Top();
      if (n == 0) {
        m.SetTopLength(0);
      } else if (n > 0 && static_cast<uint32_t>(n) < s.len) {
        std::memmove(m.Text(s), m.Text(s) + (s.len - static_cast<uint32_t>(n)), static_cast<size_t>(n));
        m.SetTopLength(static_cast<uint32_t>(n));
      }
      return;
    }
    case tkSUBSTR: {
      const int32_t count = TruncToCount(m.PopNum());
      int32_t start = TruncToCount(m.PopNum());
      const Slot& s = m.Top();
      if (start < 1) start = 1;
      if (count <= 0 || static_cast<uint32_t>(start) > s.len) {
        m.SetTopLength(0);
        return;
      }
      const uint32_t from = static_cast<uint32_t>(start - 1);
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), s.len - from);
      std::memmove(m.Text(s), m.Text(s) + from, n);
      m.SetTopLength(n);
      return;
    }

    // ---- texts, built anew ----
    case tkIIF: {
      const Slot no = m.PopText();
      const Slot yes = m.PopText();
      const bool cond = m.PopLogical() != 0;
      const Slot& pick = cond ? yes : no;
      m.PushText(m.Text(pick), pick.len);
      return;
    }
    case tkCHR: {
      const char c = static_cast<char>(TruncToInt64(m.PopNum()) & 0xFF);
      m.PushText(&c, c == '\0' ? 0 : 1);
      return;
    }
    case tkSPACE: {
      const int32_t n = std::clamp<int32_t>(TruncToCount(m.PopNum()), 0, MaxText);
      if (char* p = m.PushTextSpace(static_cast<uint32_t>(n))) std::memset(p, ' ', static_cast<size_t>(n));
      return;
    }
    case tkREPLICATE: {
      const int32_t times = TruncToCount(m.PopNum());
      const Slot s = m.PopText();
      uint32_t n = 0;
      if (times > 0 && s.len > 0) {
        const uint64_t total = static_cast<uint64_t>(s.len) * static_cast<uint64_t>(times);
        n = static_cast<uint32_t>(std::min<uint64_t>(total, MaxText));
        for (uint32_t i = 0; i < n; ++i) buf[i] = m.Text(s)[i % s.len];
      }
      m.PushText(buf, n);
      return;
    }
    case tkSTR: {
      const double decimals = ins.argc >= 3 ? m.PopNum() : 0.0;
      const double width = ins.argc >= 2 ? m.PopNum() : 10.0;
      const double value = m.PopNum();
      const uint32_t n = FormatStr(value, TruncToCount(width), TruncToCount(decimals), buf);
      m.PushText(buf, n);
      return;
    }
    case tkSTUFF: {
      const Slot insert = m.PopText();
      int64_t count = TruncToCount(m.PopNum());
      const int64_t start = TruncToCount(m.PopNum());
      const Slot text = m.PopText();
      const int64_t len = text.len;
      // Where the deletion and the insertion happen (0-based).
      int64_t at;
      if (start < 1) {
        at = 0;
        count = 0;
      } else if (start > len) {
        at = len;
        count = 0;
      } else {
        at = start - 1;
        count = std::clamp<int64_t>(count, 0, len - at);
      }
      uint32_t n = 0;
      auto put = [&](const char* p, int64_t k) {
        const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(k, MaxText - n));
        std::memcpy(buf + n, p, take);
        n += take;
      };
      put(m.Text(text), at);
      put(m.Text(insert), insert.len);
      put(m.Text(text) + at + count, len - at - count);
      m.PushText(buf, n);
      return;
    }
    case tkSOUNDEX: {
      const int length = std::clamp<int>(SoundexLength, 1, MaxText);
      const Slot s = m.PopText();
      SoundexCode(m.Text(s), s.len, length, buf);
      m.PushText(buf, static_cast<uint32_t>(length));
      return;
    }
    default:
      SetError(254, "Unknown operation " + std::to_string(ins.op) + " [Evaluate/Engine]");
      return;
  }
}

}  // namespace qv::expr
