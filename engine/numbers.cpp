// Number texts: integers and fixed-point numbers written in the engine's
// layout, and read back without the C locale.
#include "engine/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/state.h"
#include "engine/strings.h"

namespace qv {

// A value whose text is all zeros after the sign loses the '-': -0.001 with 2 decimals comes out
// of to_chars as "-0.00" (5 bytes), and the scan finds only '0' and '.', so the text moves left
// one byte and 4 is answered for "0.00".
size_t FixedText(double value, int decimals, char* out, size_t capacity) {
  if (!std::isfinite(value)) return 0;
  // to_chars reports value_too_large when the text needs more than `capacity` bytes; that case
  // answers 0 like a non-finite value.
  auto r = std::to_chars(out, out + capacity, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return 0;
  size_t n = static_cast<size_t>(r.ptr - out);
  if (out[0] == '-') {
    bool zero = true;
    for (const char* p = out + 1; p < r.ptr; ++p)
      if (*p != '0' && *p != '.') zero = false;
    if (zero) {  // "-0.00" is written "0.00"
      std::memmove(out, out + 1, n - 1);
      --n;
    }
  }
  return n;
}

bool RightAlign(const char* text, size_t n, char* field, size_t width) {
  if (n > width) return false;
  // width - n cannot wrap, because a longer text has already been refused.
  std::memset(field, ' ', width - n);
  std::memcpy(field + (width - n), text, n);
  return true;
}

// 32 bytes hold any int64 text (at most 20 bytes). A text shorter than `width` gets blanks in
// front (42 with width 5 gives "   42"); a longer one is never cut.
std::string IntToText(int64_t value, int width) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string t(buf, r.ptr);
  if (width > 0 && static_cast<int>(t.size()) < width) t.insert(0, width - t.size(), ' ');
  return t;
}

std::string FloatToText(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  // Places are clamped to 0..18. The 400-byte buffer holds the 309 integer digits of the largest
  // finite double, plus the sign, the point and 18 places.
  if (decimals > 18) decimals = 18;
  char buf[400];
  size_t n = FixedText(value, decimals, buf, sizeof buf);
  // A value FixedText cannot write (infinite or NaN) becomes "0".
  std::string t = n > 0 ? std::string(buf, n) : std::string("0");
  // With 0 places to_chars writes no point, so the swap to DecimalPoint only runs when there are
  // places.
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
  // Stops at the first non-digit. Because v never exceeds limit before a step, and every limit
  // used is at most 2^40, v * 10 + 9 cannot overflow: "99999999" with limit 1000000 reaches
  // 9999999 after seven digits and answers 1000000.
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
  // The thousands mark is whichever of ',' and '.' is not the point, and every copy of it is
  // removed. With a '.' point, "1,234" becomes "1234", while "12.5" keeps its '.' and is cut at it
  // below, giving 12.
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
  // The limit lies above the 16-bit range, so "99999" reads as 99999 and is clamped to 32767.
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
  // After a leading '-', further blanks, pluses and minuses are dropped and one '-' is put back,
  // so "- -.5" becomes "-0.5".
  if (!s.empty() && s[0] == '-') {
    i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '+' || s[i] == '-')) ++i;
    s.erase(0, i);
    if (!s.empty() && s[0] == DecimalPoint) s.insert(0, "0");
    s.insert(0, "-");
  }
  char thousands = DecimalPoint == '.' ? ',' : '.';
  // Thousands marks go before the point becomes '.'. With ',' as the point, the '.' marks are
  // removed first; in the other order the converted point would be removed as well.
  s.erase(std::remove(s.begin(), s.end(), thousands), s.end());
  if (DecimalPoint != '.') std::replace(s.begin(), s.end(), DecimalPoint, '.');
  if (!s.empty() && s[0] == '.') s.insert(0, "0");
  size_t blank = s.find(' ');
  if (blank != std::string::npos) s.resize(blank);
  // Keeps the leading run of digits, ',', '.' and '-', where '-' is allowed only in the first
  // place.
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
  // The fraction is dropped, so the value is cut toward zero: "-12.9" gives -12.
  if (dot != std::string::npos) s.resize(dot);
  bool neg = !s.empty() && s[0] == '-';
  // The 2^40 limit lies above the 32-bit range, so larger texts are clamped to INT32_MIN or
  // INT32_MAX.
  int64_t v = DigitsToInt(neg ? s.substr(1) : s, int64_t(1) << 40);
  if (neg) v = -v;
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool ParseDouble(const char* first, const char* last, double& value, const char** end) {
  const char* p = first;
  if (p < last && *p == '+') ++p;  // from_chars refuses a leading plus
  auto r = std::from_chars(p, last, value, std::chars_format::general);
  if (end) *end = r.ec == std::errc() ? r.ptr : first;
  // On out-of-range input the result is decided by the signs: "1e-400" has '-' after the 'e' and
  // gives 0.0, and "-1e400" gives -HUGE_VAL. `end` is moved past the number's characters, and the
  // call still succeeds.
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
  // 64 bytes hold any shortest round-trip text of a double.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace qv
