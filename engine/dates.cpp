// Dates: day numbers, the stored form YYYYMMDD and date texts.
//
// A date text is always read through its neutral form MM/DD/YY (or
// MM/DD/YYYY), whatever the layout it was typed in; every text operation
// below works on that form.
#include "engine/dates.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "engine/state.h"

namespace qv {

namespace {

// The host's short date picture and separator, rewritten by SetDateFormat.
std::string HostDatePicture = "MM/dd/yy";
char HostDateSeparator = '/';

// Days before month m (1..12) in a common year; index 12 is the year.
constexpr int DaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// ------------------------------------------------------------- names --
// Names are stored in the DOS code pages: 850 for the western languages,
// 866 for Russian. They are padded to the width of the language on output.
enum Language { English, Italian, French, German, Spanish, Russian };

struct NameTable {
  int dayWidth;
  int monthWidth;
  const char* days[7];
  const char* months[12];
};

const NameTable NameTables[] = {
    // English
    {9, 9,
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December"}},
    // Italian
    {9, 9,
     {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
     {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
      "Settembre", "Ottobre", "Novembre", "Dicembre"}},
    // French (0x82 e acute, 0x96 u circumflex)
    {8, 9,
     {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
     {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\x96t", "Septembre",
      "Octobre", "Novembre", "D\x82" "cembre"}},
    // German (0x84 a umlaut)
    {10, 9,
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September",
      "Oktober", "November", "Dezember"}},
    // Spanish
    {9, 10,
     {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
     {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
      "Octubre", "Noviembre", "Diciembre"}},
    // Russian, code page 866
    {11, 8,
     {
         "\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5",  // Воскресенье
         "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",  // Понедельник
         "\x82\xE2\xAE\xE0\xAD\xA8\xAA",                  // Вторник
         "\x91\xE0\xA5\xA4\xA0",                          // Среда
         "\x97\xA5\xE2\xA2\xA5\xE0\xA3",                  // Четверг
         "\x8F\xEF\xE2\xAD\xA8\xE6\xA0",                  // Пятница
         "\x91\xE3\xA1\xA1\xAE\xE2\xA0",                  // Суббота
     },
     {
         "\x9F\xAD\xA2\xA0\xE0\xEC",          // Январь
         "\x94\xA5\xA2\xE0\xA0\xAB\xEC",      // Февраль
         "\x8C\xA0\xE0\xE2",                  // Март
         "\x80\xAF\xE0\xA5\xAB\xEC",          // Апрель
         "\x8C\xA0\xA9",                      // Май
         "\x88\xEE\xAD\xEC",                  // Июнь
         "\x88\xEE\xAB\xEC",                  // Июль
         "\x80\xA2\xA3\xE3\xE1\xE2",          // Август
         "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC",  // Сентябрь
         "\x8E\xAA\xE2\xEF\xA1\xE0\xEC",      // Октябрь
         "\x8D\xAE\xEF\xA1\xE0\xEC",          // Ноябрь
         "\x84\xA5\xAA\xA0\xA1\xE0\xEC",      // Декабрь
     }},
};

// Language of the names for each layout code 0..8.
constexpr Language CodeLanguage[9] = {English, English, English, Italian, French,
                                      German,  Spanish, French,  Russian};

// ----------------------------------------------------------- helpers --

// The layout code in use; anything beyond 8 reads as 0.
int Code() { return DateFormatCode <= 8 ? DateFormatCode : 0; }

std::string YearBlanks() { return std::string(CenturyOn ? 4 : 2, ' '); }

// The neutral blank text "  /  /" + year blanks.
std::string NeutralBlank() { return "  /  /" + YearBlanks(); }

// A run of decimal digits (nothing else) as a number.
bool ParseDigits(std::string_view s, int& value) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return true;
}

std::string_view Slice(std::string_view s, size_t pos, size_t n = std::string_view::npos) {
  if (pos >= s.size()) return {};
  return s.substr(pos, n);
}

std::string ZeroPad(int value, int width) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string digits(buf, res.ptr);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return digits;
}

std::string LeftPad(std::string s, size_t width, char fill) {
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

// Characters below 33 off both ends.
std::string_view TrimControls(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) < 33) --e;
  return s.substr(b, e - b);
}

// Arranges day, month and year texts in the layout of the current code.
// `code8Separator` is the separator code 8 uses: "/" for texts made from a
// day number, "." for the picture of typed and displayed texts.
std::string Arrange(const std::string& day, const std::string& month, const std::string& year,
                    char code8Separator) {
  switch (Code()) {
    case 0: return month + "/" + day + "/" + year;
    case 1: return year + "." + month + "." + day;
    case 2: return day + "/" + month + "/" + year;
    case 3: return day + "-" + month + "-" + year;
    case 8: return day + code8Separator + month + code8Separator + year;
    default: return day + "." + month + "." + year;
  }
}

// The blank of a layout: the arrangement of blank parts.
std::string BlankText(char code8Separator) {
  return Arrange("  ", "  ", YearBlanks(), code8Separator);
}

// The full year of the year part of a neutral text: two digits through the
// century window, otherwise as written. False when it is no number.
bool FullYear(std::string_view yearText, int& year) {
  if (!ParseDigits(yearText, year)) return false;
  if (yearText.size() == 2) year = WindowYear(year);
  return true;
}

// Month, day and full year of a text, read through its neutral form.
bool NeutralParts(const std::string& text, int& y, int& m, int& d) {
  std::string n = NeutralDateText(text);
  return ParseDigits(Slice(n, 0, 2), m) && ParseDigits(Slice(n, 3, 2), d) &&
         FullYear(Slice(n, 6), y) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Keeps the century setting for the life of the guard.
struct CenturyGuard {
  bool saved = CenturyOn;
  ~CenturyGuard() { CenturyOn = saved; }
};

int64_t DaysBefore(int64_t y) {
  if (y <= 1) return 0;
  const int64_t p = y - 1;
  return p * 365 + p / 4 + p / 400 - p / 100;
}

// Day numbers and calendar dates by the usual closed forms over 400-year
// eras (exact for the proleptic Gregorian calendar, year 1 on).
// Day number of 1 March of year 0, where the eras start.
constexpr uint64_t EraBaseDay = 1721120;

uint64_t DaysFromCivil(uint64_t y, uint64_t m, uint64_t d) {
  y -= m <= 2;
  const uint64_t era = y / 400;
  const uint64_t yoe = y - era * 400;
  const uint64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe + EraBaseDay;
}

// For day numbers from EraBaseDay on.
void CivilFromDays(uint32_t day, int& y, int& m, int& d) {
  const uint32_t z = day - static_cast<uint32_t>(EraBaseDay);
  const uint32_t era = z / 146097;
  const uint32_t doe = z - era * 146097;
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

}  // namespace

// ------------------------------------------------------- arithmetic --

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysBeforeYear(int y) { return static_cast<int32_t>(DaysBefore(y)); }

int DayOfYear(int y, int m, int d) {
  if (y < 0 || m < 1 || m > 12 || d < 1) return -1;
  const bool leap = IsLeapYear(y);
  int length = DaysBeforeMonth[m] - DaysBeforeMonth[m - 1];
  if (m == 2 && leap) ++length;
  if (d > length) return -1;
  return d + DaysBeforeMonth[m - 1] + (m > 2 && leap ? 1 : 0);
}

double DayNumber(int y, int m, int d) {
  // Year 0 has no day numbers of its own: the count starts at year 1.
  if (y < 1) return 0.0;
  if (DayOfYear(y, m, d) <= 0) return 0.0;
  return static_cast<double>(DaysFromCivil(static_cast<uint64_t>(y), static_cast<uint64_t>(m), static_cast<uint64_t>(d)));
}

bool DayNumberToYMD(double x, int& y, int& m, int& d) {
  if (!std::isfinite(x)) return false;
  x = std::trunc(x);
  if (x < FirstDayNumber) return false;
  if (x > LastDayNumber) x = LastDayNumber;
  CivilFromDays(static_cast<uint32_t>(x), y, m, d);
  return true;
}

// ---------------------------------------------------- stored form --

double StoredToDayNumber(const std::string& stored) {
  std::string_view s(stored);
  if (TrimControls(s).empty()) return 0.0;
  int y = 0, m = 0, d = 0;
  if (!ParseDigits(TrimControls(Slice(s, 0, 4)), y) ||
      !ParseDigits(TrimControls(Slice(s, 4, 2)), m) ||
      !ParseDigits(TrimControls(Slice(s, 6, 2)), d))
    return 0.0;
  return DayNumber(y, m, d);
}

std::string DayNumberToStored(double x) {
  int y, m, d;
  if (!DayNumberToYMD(x, y, m, d)) return std::string(8, ' ');
  return ZeroPad(y, 4) + ZeroPad(m, 2) + ZeroPad(d, 2);
}

std::string DayNumberToText(double x) {
  int y, m, d;
  if (!DayNumberToYMD(x, y, m, d)) return BlankDateText();
  const std::string year = CenturyOn ? ZeroPad(y, 4) : ZeroPad(y % 100, 2);
  return Arrange(ZeroPad(d, 2), ZeroPad(m, 2), year, '/');
}

// ---------------------------------------------------------- texts --

std::string NeutralDateText(const std::string& text) {
  char sep = 0;
  for (char c : {'.', '-', '/'})
    if (text.find(c) != std::string::npos) sep = c;
  if (sep == 0) return text;

  std::string_view s(text);
  s = s.substr(0, s.find('\0'));

  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const size_t p = s.find(sep);
    parts[i] = s.substr(0, p);
    s = p == std::string_view::npos ? std::string_view() : s.substr(p + 1);
  }
  parts[2] = s;
  for (auto& p : parts) p = TrimControls(p);
  if (parts[0].empty() && parts[1].empty() && parts[2].empty()) return NeutralBlank();

  std::string first = LeftPad(std::string(parts[0]), 2, '0');
  std::string second = LeftPad(std::string(parts[1]), 2, '0');
  std::string rest = LeftPad(std::string(parts[2]), 2, '0');

  std::string month, day, year;
  switch (Code()) {
    case 0: month = first, day = second, year = rest; break;
    case 1: month = second, day = rest, year = first; break;
    default: month = second, day = first, year = rest; break;
  }

  if (year.size() > 4) year.resize(4);
  if (CenturyOn) {
    int yy;
    if (year.size() == 2 && ParseDigits(year, yy)) year = ZeroPad(WindowYear(yy), 4);
    year = LeftPad(year, 4, '0');
  }
  return month + "/" + day + "/" + year;
}

double TextToDayNumber(const std::string& text) {
  CenturyGuard guard;
  CenturyOn = true;
  const std::string n = NeutralDateText(text.substr(0, 10));
  int y, m, d;
  if (!ParseDigits(Slice(n, 6, 4), y) || !ParseDigits(Slice(n, 0, 2), m) ||
      !ParseDigits(Slice(n, 3, 2), d))
    return 0.0;
  return DayNumber(y, m, d);
}

bool ValidateDateText(std::string& text) {
  std::string_view t = TrimControls(text);
  const std::string n = NeutralDateText(std::string(t.substr(0, 10)));
  if (n == NeutralBlank()) {
    text = BlankDatePicture();
    return true;
  }
  if ((n.size() != 8 && n.size() != 10) || n[2] != '/' || n[5] != '/') return false;

  const std::string_view yearText = Slice(n, 6);
  int y, m, d;
  if (!FullYear(yearText, y) || !ParseDigits(Slice(n, 0, 2), m) ||
      !ParseDigits(Slice(n, 3, 2), d))
    return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  if (d == 31 && (m == 4 || m == 6 || m == 9 || m == 11)) return false;
  if (m == 2 && (d > 29 || (d == 29 && !IsLeapYear(y)))) return false;

  text = Arrange(n.substr(3, 2), n.substr(0, 2), std::string(yearText), '.');
  return true;
}

std::string TextToStored(const std::string& text) {
  const std::string n = NeutralDateText(text);
  std::string year(Slice(n, 6));
  int value;
  if (ParseDigits(year, value)) {
    if (year.size() == 2) value = WindowYear(value);
    year = ZeroPad(value, 4);
  }
  year = LeftPad(year, 4, ' ');
  year.resize(4);
  const std::string month = LeftPad(std::string(Slice(n, 0, 2)), 2, ' ');
  const std::string day = LeftPad(std::string(Slice(n, 3, 2)), 2, ' ');
  return year + month + day;
}

int DayOfWeek(const std::string& text) {
  int y, m, q;
  if (!NeutralParts(text, y, m, q)) return 0;
  if (m < 3) {
    m += 12;
    --y;
  }
  // Floor division keeps the rule right for years before 1.
  const int k = ((y % 100) + 100) % 100;
  const int j = (y - k) / 100;
  const int jq = j >= 0 ? j / 4 : -((-j + 3) / 4);
  const int h = (q + (26 * (m + 1)) / 10 + k + k / 4 + jq - 2 * j) % 7;
  const int r = (h + 7) % 7;
  return r == 0 ? 7 : r;
}

namespace {
std::string WeekdayName(int dow) {
  if (dow < 1) return std::string(10, ' ');
  const NameTable& t = NameTables[CodeLanguage[Code()]];
  std::string name = t.days[dow - 1];
  name.resize(static_cast<size_t>(t.dayWidth), ' ');
  return name;
}
}  // namespace

std::string DayName(const std::string& text) { return WeekdayName(DayOfWeek(text)); }

int DayOfWeekNumber(double day) {
  int y, m, d;
  if (!DayNumberToYMD(day, y, m, d)) return 0;
  // Day number 0 of the Julian count was a Monday.
  const double x = std::trunc(day > LastDayNumber ? LastDayNumber : day);
  const int64_t r = static_cast<int64_t>(std::fmod(x + 1.0, 7.0));
  return static_cast<int>(r) + 1;
}

std::string DayNameNumber(double day) { return WeekdayName(DayOfWeekNumber(day)); }

std::string MonthName(const std::string& text) {
  int y, m, d;
  if (!NeutralParts(text, y, m, d)) return std::string(9, ' ');
  const NameTable& t = NameTables[CodeLanguage[Code()]];
  std::string name = t.months[m - 1];
  name.resize(static_cast<size_t>(t.monthWidth), ' ');
  return name;
}

int DayOfText(const std::string& text) {
  int v;
  return ParseDigits(Slice(NeutralDateText(text), 3, 2), v) ? v : 0;
}

int MonthOfText(const std::string& text) {
  int v;
  return ParseDigits(Slice(NeutralDateText(text), 0, 2), v) ? v : 0;
}

int YearOfText(const std::string& text) {
  int v;
  return ParseDigits(Slice(NeutralDateText(text), 6), v) ? v : 0;
}

// ------------------------------------------------------- settings --

void SetDateFormat(int code) {
  if (code < 0 || code > 8) code = 0;
  DateFormatCode = static_cast<uint8_t>(code);
  const std::string year = CenturyOn ? "yyyy" : "yy";
  switch (code) {
    case 0: HostDatePicture = "MM/dd/" + year, HostDateSeparator = '/'; break;
    case 1: HostDatePicture = year + ".MM.dd", HostDateSeparator = '.'; break;
    case 2: HostDatePicture = "dd/MM/" + year, HostDateSeparator = '/'; break;
    case 3: HostDatePicture = "dd-MM-" + year, HostDateSeparator = '-'; break;
    default: HostDatePicture = "dd.MM." + year, HostDateSeparator = '.'; break;
  }
}

std::string BlankDateText() { return BlankText('/'); }

std::string BlankDatePicture() { return BlankText('.'); }

std::string DatePicture() { return HostDatePicture; }

char DateSeparator() { return HostDateSeparator; }

void SetDatePicture(const std::string& picture, char separator) {
  HostDatePicture = picture;
  HostDateSeparator = separator;
}

int WindowYear(int twoDigitYear) {
  if (twoDigitYear < 0 || twoDigitYear > 99) return twoDigitYear;
  const int base = CenturyBase;
  const int baseYY = ((base % 100) + 100) % 100;
  const int century = base - baseYY;
  return twoDigitYear >= baseYY ? century + twoDigitYear : century + 100 + twoDigitYear;
}

}  // namespace qv
