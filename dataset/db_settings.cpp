/*
 * Converts dates and numbers between values and text under process-wide format settings: the date
 * picture and date separator live in the engine's date module, while the decimal and thousands
 * separators are two globals here. GetFormatSettings and SetFormatSettings read and write both
 * places together. FormatDate expands runs of picture letters. TryStrToDate takes the order of
 * day, month and year from the same picture, matches three words of the text to it, and leaves
 * range checks to TryEncodeDate. The number parsers trim blanks, accept one leading plus, and
 * throw EConvertError for any text they do not consume entirely.
 */
#include "dataset/db_settings.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dates.h"

namespace qv::db {

namespace {

// Process-wide rather than per thread; FloatToStr and StrToFloat read these on each call.
char g_decimalSeparator = '.';
char g_thousandsSeparator = ',';

const char* const MonthNames[12] = {"January", "February", "March",     "April",
                                    "May",     "June",     "July",      "August",
                                    "September", "October", "November", "December"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only, so the locale never affects how month names or picture letters match.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every byte at or below space counts as a blank, control characters included.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Month number of a name or its leading part of at least three letters; 0 when none.
int MonthOfName(const std::string& word) {
  // Fewer than three letters is refused, so "Ma" picks neither March nor May; a word longer than a
  // name skips that name, so "Sept" matches September but "Junee" matches nothing.
  if (word.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const char* name = MonthNames[m];
    if (word.size() > std::strlen(name)) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = LowerAscii(word[i]) == LowerAscii(name[i]);
    if (same) return m + 1;
  }
  return 0;
}

[[noreturn]] void NotA(const std::string& text, const char* what) {
  throw EConvertError("'" + text + "' is not a valid " + what);
}

}  // namespace

FormatSettings GetFormatSettings() {
  FormatSettings s;
  s.shortDateFormat = DatePicture();
  s.dateSeparator = DateSeparator();
  s.decimalSeparator = g_decimalSeparator;
  s.thousandsSeparator = g_thousandsSeparator;
  return s;
}

void SetFormatSettings(const FormatSettings& settings) {
  SetDatePicture(settings.shortDateFormat, settings.dateSeparator);
  g_decimalSeparator = settings.decimalSeparator;
  g_thousandsSeparator = settings.thousandsSeparator;
}

// ----------------------------------------------------------------- dates --

bool TryEncodeDate(int year, int month, int day, DateTime& result) {
  // Years outside 1..9999 are refused up front; a result of 0 also counts as failure because 0 is
  // the blank date.
  if (year < 1 || year > 9999) return false;
  result = DayNumber(year, month, day);
  return result != 0;
}

DateTime EncodeDate(int year, int month, int day) {
  DateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool DecodeDate(DateTime date, int& year, int& month, int& day) {
  if (date == 0) return false;
  return DayNumberToYMD(date, year, month, day);
}

std::string FormatDate(const std::string& picture, DateTime date) {
  int y, m, d;
  if (!DecodeDate(date, y, m, d)) return "";
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    char c = picture[i];
    // Text between single quotes is copied as it stands; an unclosed quote runs to the end of the
    // picture, and '' adds nothing.
    if (c == '\'') {  // quoted literal
      size_t end = picture.find('\'', i + 1);
      if (end == std::string::npos) end = picture.size();
      out += picture.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // The length of a run of one letter picks the form; for 5 March 2024, "d" gives 5, "dd" 05,
    // "MMM" Mar, "MMMM" March, "yy" 24 and "yyyy" 2024. Both 'M' and 'm' mean month here.
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    switch (c) {
      case 'd':
        out += run == 1 ? std::to_string(d) : Pad(d, 2);
        break;
      case 'M':
      case 'm':
        if (run >= 4) out += MonthNames[m - 1];
        else if (run == 3) out += std::string(MonthNames[m - 1]).substr(0, 3);
        else out += run == 1 ? std::to_string(m) : Pad(m, 2);
        break;
      case 'y':
      case 'Y':
        // Three or more y's write four digits; one or two write the last two, so "y" also gives
        // 24.
        out += run >= 3 ? Pad(y, 4) : Pad(y % 100, 2);
        break;
      default:
        // Any other character, the date separator included, is copied as many times as it repeats.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

std::string DateToStr(DateTime date) { return FormatDate(DatePicture(), date); }

bool TryStrToDate(const std::string& text, DateTime& result) {
  // The order of day, month and year in the picture.
  const std::string picture = DatePicture();
  // order keeps the first three distinct letters among d, m and y, case-folded, so "MM/dd/yy"
  // yields m, d, y; letters inside quotes are skipped.
  char order[3];
  int parts = 0;
  for (size_t i = 0; i < picture.size() && parts < 3; ++i) {
    char c = LowerAscii(picture[i]);
    if (c == '\'') {
      size_t end = picture.find('\'', i + 1);
      i = end == std::string::npos ? picture.size() : end;
      continue;
    }
    if (c != 'd' && c != 'm' && c != 'y') continue;
    bool seen = false;
    for (int k = 0; k < parts; ++k) seen = seen || order[k] == c;
    if (!seen) order[parts++] = c;
  }
  // A picture that lacks a day, month or year part cannot be matched, so parsing fails.
  if (parts != 3) return false;
  // The text's words: runs of digits or of letters.
  std::string words[3];
  int count = 0;
  // Any non-alphanumeric character separates words, and a switch between digits and letters also
  // starts one, so "5Mar2024" gives three words; a fourth word fails at once.
  for (size_t i = 0; i < text.size();) {
    if (IsDigit(text[i]) || IsAlpha(text[i])) {
      bool digits = IsDigit(text[i]);
      size_t j = i;
      while (j < text.size() && (digits ? IsDigit(text[j]) : IsAlpha(text[j]))) ++j;
      if (count == 3) return false;
      words[count++] = text.substr(i, j - i);
      i = j;
    } else {
      ++i;
    }
  }
  if (count != 3) return false;
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < 3; ++k) {
    const std::string& w = words[k];
    int value = 0;
    if (IsAlpha(w[0])) {
      // A word of letters is allowed only in the month position, and only as a month name.
      if (order[k] != 'm' || (value = MonthOfName(w)) == 0) return false;
    } else {
      if (w.size() > 4) return false;
      // The word is all digits and at most four long, so the value always fits an int.
      std::from_chars(w.data(), w.data() + w.size(), value);
    }
    switch (order[k]) {
      case 'd': d = value; break;
      case 'm': m = value; break;
      default:
        y = value;
        // One or two digits go through the engine's century window; three or four are taken
        // literally, so "024" is year 24.
        if (w.size() <= 2) y = WindowYear(value);
        break;
    }
  }
  return TryEncodeDate(y, m, d, result);
}

DateTime StrToDate(const std::string& text) {
  DateTime d;
  if (!TryStrToDate(text, d)) NotA(text, "date");
  return d;
}

// --------------------------------------------------------------- numbers --

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value, int precision) {
  if (precision < 1) precision = 1;
  // Clamped to 1..17 significant digits; 17 is enough to round-trip any double.
  if (precision > 17) precision = 17;
  char buf[64];
  // General format works like printf %g: 0.1 gives "0.1", and 1e20 gives "1e+20", which the loop
  // below turns into "1E+20".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  std::string s(buf, r.ptr);
  for (char& c : s) {
    if (c == '.') c = g_decimalSeparator;
    else if (c == 'e') c = 'E';
  }
  return s;
}

int64_t StrToInt64(const std::string& text) {
  std::string t = Trim(text);
  const char* b = t.data();
  const char* e = b + t.size();
  // from_chars does not accept '+', so a single leading plus is stepped over; a minus goes through
  // to it.
  if (b != e && *b == '+') ++b;
  int64_t v = 0;
  auto r = std::from_chars(b, e, v);
  // Empty text, int64 overflow or any trailing character all fail; blanks were already trimmed.
  if (b == e || r.ec != std::errc() || r.ptr != e) NotA(text, "integer value");
  return v;
}

int32_t StrToInt(const std::string& text) {
  // Parsing at 64 bits first makes out-of-range 32-bit values fail instead of wrapping.
  int64_t v = StrToInt64(text);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    NotA(text, "integer value");
  return static_cast<int32_t>(v);
}

double StrToFloat(const std::string& text) {
  std::string t = Trim(text);
  // The system separator becomes '.', and a '.' stays as it is, so both are accepted.
  for (char& c : t)
    if (c == g_decimalSeparator) c = '.';
  const char* b = t.data();
  const char* e = b + t.size();
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto r = std::from_chars(b, e, v);
  // Out-of-range values are refused, as are infinity and NaN texts that from_chars would accept.
  if (b == e || r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
    NotA(text, "floating point value");
  return v;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters fold; every other byte must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace qv::db
