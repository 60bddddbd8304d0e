// Day numbers, the stored form, date texts of every layout, the century
// window and the day and month names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/dates.h"
#include "engine/platform.h"
#include "engine/state.h"

namespace qv {
namespace {

// Every test starts from code 0, century off, window base 1956, and gets
// the engine's date settings back afterwards.
class Dates : public ::testing::Test {
 protected:
  // Saves all five date settings before overwriting three of them, so the destructor can put back
  // whatever a test changes, including the picture and separator that SetDateFormat and
  // SetDatePicture rewrite.
  Dates()
      : code_(DateFormatCode),
        century_(CenturyOn),
        base_(CenturyBase),
        picture_(DatePicture()),
        separator_(DateSeparator()) {
    // Fixed baseline: code 0 is the MM/dd/yy layout, and with base 1956 two-digit years 56 to 99
    // read as 1956 to 1999 and 00 to 55 as 2000 to 2055.
    DateFormatCode = 0;
    CenturyOn = false;
    CenturyBase = 1956;
  }
  // SetDatePicture restores the picture and separator together, because the two are only ever set
  // as a pair.
  ~Dates() override {
    DateFormatCode = code_;
    CenturyOn = century_;
    CenturyBase = base_;
    SetDatePicture(picture_, separator_);
  }

  // Writes the two globals directly instead of calling SetDateFormat, so the picture and separator
  // are left as they were.
  static void Use(int code, bool century) {
    DateFormatCode = static_cast<uint8_t>(code);
    CenturyOn = century;
  }

 private:
  uint8_t code_;
  bool century_;
  int16_t base_;
  std::string picture_;
  char separator_;
};

// 1 January 2000 is day 2451545 and 29 February comes 59 days later (31 days of January plus 28),
// giving 2451604.
constexpr double Feb29of2000 = 2451604.0;

// Gregorian month lengths, written out independently of the engine so the round-trip walk has its
// own reference; m runs from 1 to 12, and 1900 gets 28 days because it divides by 100 but not by
// 400.
int MonthLength(int y, int m) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : lengths[m - 1];
}

// Cyrillic UTF-8 into code page 866 (only the letters the names use).
std::string Cp866(const std::string& utf8) {
  // Handles only ASCII and two-byte UTF-8 sequences. A two-byte letter in U+0410..U+043F maps to
  // 0x80 upward and one in U+0440..U+044F maps to 0xE0 upward, so U+0410 becomes 0x80 and U+0440
  // becomes 0xE0.
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b0 = static_cast<uint8_t>(utf8[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    // The code point is the lead byte's low five bits followed by the continuation byte's low six
    // bits.
    const int cp = ((b0 & 0x1F) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3F);
    i += 2;
    if (cp >= 0x410 && cp <= 0x43F) out += static_cast<char>(0x80 + (cp - 0x410));
    else if (cp >= 0x440 && cp <= 0x44F) out += static_cast<char>(0xE0 + (cp - 0x440));
    else ADD_FAILURE() << "no code page 866 letter for U+" << std::hex << cp;
  }
  return out;
}

// A failed conversion is recorded as a test failure, but whatever is in out is still returned so
// the comparison that follows still runs.
std::string Cp850(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToOem(utf8, out)) << utf8;
  return out;
}

// resize pads with spaces to the width, or cuts a longer name down to it.
std::string Padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// ------------------------------------------------------- arithmetic --

TEST_F(Dates, CalendarRules) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));

  // Years 0 and 1 both have no days before them. 2000 has 1999 full years before it, which is
  // 1999*365 + 484 leap days = 730119.
  EXPECT_EQ(DaysBeforeYear(0), 0);
  EXPECT_EQ(DaysBeforeYear(1), 0);
  EXPECT_EQ(DaysBeforeYear(2), 365);
  EXPECT_EQ(DaysBeforeYear(2000), 730119);

  // 1 March is day 61 in a leap year (31 + 29 + 1) and day 60 otherwise. An impossible date or a
  // negative year gives -1.
  EXPECT_EQ(DayOfYear(2000, 3, 1), 61);
  EXPECT_EQ(DayOfYear(2001, 3, 1), 60);
  EXPECT_EQ(DayOfYear(2000, 12, 31), 366);
  EXPECT_EQ(DayOfYear(2000, 2, 29), 60);
  EXPECT_EQ(DayOfYear(2001, 2, 29), -1);
  EXPECT_EQ(DayOfYear(2001, 4, 31), -1);
  EXPECT_EQ(DayOfYear(2001, 0, 1), -1);
  EXPECT_EQ(DayOfYear(2001, 13, 1), -1);
  EXPECT_EQ(DayOfYear(2001, 1, 0), -1);
  EXPECT_EQ(DayOfYear(-1, 1, 1), -1);
}

TEST_F(Dates, DayNumbersOfKnownDates) {
  EXPECT_EQ(DayNumber(2000, 2, 29), Feb29of2000);
  // An impossible date gives the day number 0.0, which the other functions treat as blank.
  EXPECT_EQ(DayNumber(1900, 2, 29), 0.0);
  EXPECT_EQ(DayNumber(1, 1, 1), FirstDayNumber);
  EXPECT_EQ(DayNumber(9999, 12, 31), LastDayNumber);
  EXPECT_EQ(DayNumber(2000, 1, 1), 2451545.0);
  // No day numbers belong to year 0: they would repeat those of year 1.
  EXPECT_EQ(DayNumber(0, 1, 1), 0.0);
  EXPECT_EQ(DayNumber(0, 12, 31), 0.0);
}

// Walks every day from 1 January 1 to 31 December 9999 with a running
// counter: each date has the next day number and splits back into itself.
TEST_F(Dates, EveryDayRoundTrips) {
  // n runs alongside the nested loops and is advanced together with d, so it always holds the day
  // number the current date should have.
  double n = FirstDayNumber;
  int mismatches = 0;
  for (int y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int len = MonthLength(y, m);
      for (int d = 1; d <= len; ++d, ++n) {
        int yy = 0, mm = 0, dd = 0;
        const bool ok = DayNumberToYMD(n, yy, mm, dd);
        if (DayNumber(y, m, d) != n || !ok || yy != y || mm != m || dd != d) {
          // Only the first five mismatches are printed, so that one systematic error does not
          // flood the output across 3.6 million days.
          if (++mismatches <= 5)
            ADD_FAILURE() << y << "-" << m << "-" << d << " day " << static_cast<int64_t>(n)
                          << " gave " << DayNumber(y, m, d) << " / " << yy << "-" << mm << "-"
                          << dd;
        }
      }
      // The day after each month's last day must be refused, which checks the engine's month
      // lengths against MonthLength.
      EXPECT_EQ(DayOfYear(y, m, len + 1), -1);
    }
  }
  // After the walk, n is one past the last date visited, so n - 1 must equal LastDayNumber.
  EXPECT_EQ(n - 1, LastDayNumber);
  EXPECT_EQ(mismatches, 0);
}

TEST_F(Dates, FirstYearSplitsIntoYearOne) {
  int y, m, d;
  // Day 1721426 is 1 January of year 1. Dates are packed as y*10000 + m*100 + d, so 1-1-1 reads
  // 10101.
  ASSERT_TRUE(DayNumberToYMD(1721426, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
  // Offset 58 is 28 February (January takes offsets 0 to 30), and offset 59 is already 1 March.
  // 1721790 is 364 days on, which is 31 December, and the next day starts year 2.
  ASSERT_TRUE(DayNumberToYMD(1721426 + 58, y, m, d));  // year 1 has no 29 February
  EXPECT_EQ(y * 10000 + m * 100 + d, 10228);
  ASSERT_TRUE(DayNumberToYMD(1721426 + 59, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 10301);
  ASSERT_TRUE(DayNumberToYMD(1721790, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 11231);
  ASSERT_TRUE(DayNumberToYMD(1721791, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20101);

  EXPECT_EQ(DayNumberToStored(1721426), "00010101");
  EXPECT_EQ(DayNumberToStored(1721790), "00011231");
  CenturyOn = true;
  // With the century on, the year is written as four digits with leading zeros.
  EXPECT_EQ(DayNumberToText(1721426 + 59), "03/01/0001");
  CenturyOn = false;
  // With the century off, only the last two digits of the year are kept.
  EXPECT_EQ(DayNumberToText(1721790), "12/31/01");
}

TEST_F(Dates, SplittingOutOfRangeAndOddNumbers) {
  int y = -7, m = -7, d = -7;
  EXPECT_FALSE(DayNumberToYMD(0, y, m, d));
  // The fraction is dropped first, so 1721425.99 becomes 1721425, the day before the first day,
  // and is refused. NaN and both infinities are refused as well.
  EXPECT_FALSE(DayNumberToYMD(1721425.99, y, m, d));
  EXPECT_FALSE(DayNumberToYMD(-5, y, m, d));
  EXPECT_FALSE(DayNumberToYMD(std::numeric_limits<double>::quiet_NaN(), y, m, d));
  EXPECT_FALSE(DayNumberToYMD(std::numeric_limits<double>::infinity(), y, m, d));
  EXPECT_FALSE(DayNumberToYMD(-std::numeric_limits<double>::infinity(), y, m, d));

  // Numbers past the last day are clamped rather than refused, all the way up to 1e300.
  ASSERT_TRUE(DayNumberToYMD(Feb29of2000 + 0.75, y, m, d));  // the fraction is dropped
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
  ASSERT_TRUE(DayNumberToYMD(LastDayNumber + 1, y, m, d));  // clamped to the last day
  EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
  ASSERT_TRUE(DayNumberToYMD(1e300, y, m, d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

// ---------------------------------------------------- stored form --

TEST_F(Dates, StoredForm) {
  EXPECT_EQ(DayNumberToStored(Feb29of2000), "20000229");
  // Zero, anything below the first day, NaN and infinity all store as eight spaces. Numbers above
  // the range clamp to 99991231 instead.
  EXPECT_EQ(DayNumberToStored(0), "        ");
  EXPECT_EQ(DayNumberToStored(1721425), "        ");
  EXPECT_EQ(DayNumberToStored(-1), "        ");
  EXPECT_EQ(DayNumberToStored(std::nan("")), "        ");
  EXPECT_EQ(DayNumberToStored(std::numeric_limits<double>::infinity()), "        ");
  EXPECT_EQ(DayNumberToStored(LastDayNumber + 400), "99991231");
  EXPECT_EQ(DayNumberToStored(1e300), "99991231");

  EXPECT_EQ(StoredToDayNumber("20000229"), Feb29of2000);
  EXPECT_EQ(StoredToDayNumber("00010101"), FirstDayNumber);
  EXPECT_EQ(StoredToDayNumber("        "), 0.0);
  // Empty text, NUL bytes, impossible dates, non-digits and year 0 all read back as the blank
  // value 0.0.
  EXPECT_EQ(StoredToDayNumber(""), 0.0);
  EXPECT_EQ(StoredToDayNumber(std::string(8, '\0')), 0.0);
  EXPECT_EQ(StoredToDayNumber("19000229"), 0.0);
  EXPECT_EQ(StoredToDayNumber("20011301"), 0.0);
  EXPECT_EQ(StoredToDayNumber("2001AB01"), 0.0);
  EXPECT_EQ(StoredToDayNumber("00000101"), 0.0);

  // A step of 997 samples about 3,660 days across the whole range, checking that the stored form
  // round-trips exactly.
  for (double x = FirstDayNumber; x <= LastDayNumber; x += 997)
    ASSERT_EQ(StoredToDayNumber(DayNumberToStored(x)), x);
}

// ---------------------------------------------------------- texts --

struct LayoutCase {
  int code;
  const char* shortText;    // 2000-02-29, century off
  const char* longText;     // century on
  const char* shortBlank;   // from a day number
  const char* longBlank;
  const char* shortPicture; // record image blank
  const char* longPicture;
};

// Codes 4 to 7 share one layout. Code 1 puts the year first, so its long blank begins with four
// spaces. Code 8 writes '/' in dates and blank texts, but its record-image picture uses '.'.
const LayoutCase Layouts[] = {
    {0, "02/29/00", "02/29/2000", "  /  /  ", "  /  /    ", "  /  /  ", "  /  /    "},
    {1, "00.02.29", "2000.02.29", "  .  .  ", "    .  .  ", "  .  .  ", "    .  .  "},
    {2, "29/02/00", "29/02/2000", "  /  /  ", "  /  /    ", "  /  /  ", "  /  /    "},
    {3, "29-02-00", "29-02-2000", "  -  -  ", "  -  -    ", "  -  -  ", "  -  -    "},
    {4, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    ", "  .  .  ", "  .  .    "},
    {5, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    ", "  .  .  ", "  .  .    "},
    {6, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    ", "  .  .  ", "  .  .    "},
    {7, "29.02.00", "29.02.2000", "  .  .  ", "  .  .    ", "  .  .  ", "  .  .    "},
    {8, "29/02/00", "29/02/2000", "  /  /  ", "  /  /    ", "  .  .  ", "  .  .    "},
};

TEST_F(Dates, DayNumberToTextInEveryLayout) {
  for (const auto& c : Layouts) {
    SCOPED_TRACE(c.code);
    Use(c.code, false);
    EXPECT_EQ(DayNumberToText(Feb29of2000), c.shortText);
    // Both 0 and NaN give the blank text in the current layout. 1721425, the day before the first
    // day, gives it too.
    EXPECT_EQ(DayNumberToText(0), c.shortBlank);
    EXPECT_EQ(DayNumberToText(std::nan("")), c.shortBlank);
    EXPECT_EQ(BlankDateText(), c.shortBlank);
    EXPECT_EQ(BlankDatePicture(), c.shortPicture);
    Use(c.code, true);
    EXPECT_EQ(DayNumberToText(Feb29of2000), c.longText);
    EXPECT_EQ(DayNumberToText(1721425), c.longBlank);
    EXPECT_EQ(BlankDateText(), c.longBlank);
    EXPECT_EQ(BlankDatePicture(), c.longPicture);
  }
}

TEST_F(Dates, DayNumberToTextClampsAndPads) {
  // Day numbers past the range clamp to 31 December 9999, shown as 99 when the century is off.
  // Day, month and year are always padded to full width with zeros.
  EXPECT_EQ(DayNumberToText(LastDayNumber + 1000), "12/31/99");
  EXPECT_EQ(DayNumberToText(DayNumber(2005, 1, 2)), "01/02/05");
  CenturyOn = true;
  EXPECT_EQ(DayNumberToText(LastDayNumber + 1000), "12/31/9999");
  EXPECT_EQ(DayNumberToText(DayNumber(987, 6, 5)), "06/05/0987");
  // A code beyond 8 reads as code 0.
  DateFormatCode = 12;
  EXPECT_EQ(DayNumberToText(Feb29of2000), "02/29/2000");
  EXPECT_EQ(BlankDateText(), "  /  /    ");
}

// NeutralDateText rewrites any layout into code 0's MM/dd order with '/'. For example, code 1's
// "00.02.29" becomes "02/29/00".
TEST_F(Dates, NeutralTextOfEveryLayout) {
  for (const auto& c : Layouts) {
    SCOPED_TRACE(c.code);
    Use(c.code, false);
    EXPECT_EQ(NeutralDateText(c.shortText), "02/29/00");
    EXPECT_EQ(NeutralDateText(c.longText), "02/29/2000");
    EXPECT_EQ(NeutralDateText(c.shortPicture), "  /  /  ");
    Use(c.code, true);
    // With the century on, a two-digit year is widened through the window, so 00 becomes 2000.
    EXPECT_EQ(NeutralDateText(c.shortText), "02/29/2000");
    EXPECT_EQ(NeutralDateText(c.longText), "02/29/2000");
    EXPECT_EQ(NeutralDateText(c.longBlank), "  /  /    ");
  }
}

TEST_F(Dates, NeutralTextTidiesTheParts) {
  Use(2, false);
  // Under code 2 (dd/MM), "1/2/3" reads as day 1, month 2, year 3. Each part is zero-padded to two
  // digits and reordered to "02/01/03".
  EXPECT_EQ(NeutralDateText("1/2/3"), "02/01/03");
  // Whitespace and control characters around the parts are dropped.
  EXPECT_EQ(NeutralDateText("\t1 / 2 /\x01" "2003 "), "02/01/2003");
  EXPECT_EQ(NeutralDateText("1/2/20031"), "02/01/2003");  // the year keeps 4 characters
  // A missing year becomes "00", and empty parts become two spaces.
  EXPECT_EQ(NeutralDateText("1/2"), "02/01/00");
  EXPECT_EQ(NeutralDateText("/ /"), "  /  /  ");
  EXPECT_EQ(NeutralDateText("20000229"), "20000229");     // no separator: unchanged
  EXPECT_EQ(NeutralDateText(""), "");
  // Anything after an embedded NUL is ignored.
  EXPECT_EQ(NeutralDateText(std::string("1/2/03\0/9", 9)), "02/01/03");
  // "/" wins over "-", which wins over ".".
  EXPECT_EQ(NeutralDateText("1.5/2/03"), "02/1.5/03");
  EXPECT_EQ(NeutralDateText("1.5-2-03"), "02/1.5/03");

  Use(2, true);
  EXPECT_EQ(NeutralDateText("1/2/3"), "02/01/2003");
  EXPECT_EQ(NeutralDateText("1/2/56"), "02/01/1956");
  // Only two-digit numeric years are windowed. "123" is zero-padded to 0123, and "ab" is padded to
  // "00ab" as it stands.
  EXPECT_EQ(NeutralDateText("1/2/123"), "02/01/0123");
  EXPECT_EQ(NeutralDateText("1/2/ab"), "02/01/00ab");
}

// TextToDayNumber has to read both the two-digit and the four-digit form in every layout, whatever
// CenturyOn says.
TEST_F(Dates, CtodReadsEveryLayout) {
  for (const auto& c : Layouts) {
    SCOPED_TRACE(c.code);
    for (bool century : {false, true}) {
      Use(c.code, century);
      EXPECT_EQ(TextToDayNumber(c.shortText), Feb29of2000);
      EXPECT_EQ(TextToDayNumber(c.longText), Feb29of2000);
      EXPECT_EQ(TextToDayNumber(c.shortBlank), 0.0);
      EXPECT_EQ(TextToDayNumber(c.longPicture), 0.0);
      EXPECT_EQ(CenturyOn, century);  // forced on only for the conversion
    }
  }
}

TEST_F(Dates, CtodRefusesImpossibleDates) {
  Use(2, false);
  EXPECT_EQ(TextToDayNumber("31/04/2001"), 0.0);
  EXPECT_EQ(TextToDayNumber("29/02/2000"), Feb29of2000);
  EXPECT_EQ(TextToDayNumber("29/02/2001"), 0.0);
  EXPECT_EQ(TextToDayNumber(""), 0.0);
  EXPECT_EQ(TextToDayNumber("hello"), 0.0);
  EXPECT_EQ(TextToDayNumber("1/13/2001"), 0.0);
  EXPECT_EQ(TextToDayNumber("aa/bb/cccc"), 0.0);
  EXPECT_EQ(TextToDayNumber("29/02/2000 and more"), Feb29of2000);  // first 10 characters
  // Two-digit years go through the window based at 1956: 0 and 55 fall below 56 and land in the
  // 2000s, while 56 lands in 1956.
  EXPECT_EQ(TextToDayNumber("1/1/0"), DayNumber(2000, 1, 1));
  EXPECT_EQ(TextToDayNumber("1/1/55"), DayNumber(2055, 1, 1));
  EXPECT_EQ(TextToDayNumber("1/1/56"), DayNumber(1956, 1, 1));
}

TEST_F(Dates, DtocAndCtodRoundTripInEveryLayout) {
  for (int code = 0; code <= 8; ++code) {
    SCOPED_TRACE(code);
    Use(code, true);
    // With the century on, the round trip covers the whole range in steps of 1009 days.
    for (double x = FirstDayNumber; x <= LastDayNumber; x += 1009)
      ASSERT_EQ(TextToDayNumber(DayNumberToText(x)), x) << DayNumberToText(x);
    // Two-digit years come back inside the window.
    Use(code, false);
    // With the century off, the text keeps only two year digits, so only the window's hundred
    // years from 1956 to 2055 can come back exactly.
    for (double x = DayNumber(1956, 1, 1); x <= DayNumber(2055, 12, 31); x += 13)
      ASSERT_EQ(TextToDayNumber(DayNumberToText(x)), x) << DayNumberToText(x);
  }
}

// ValidateDateText takes the text by reference and, on success, rewrites it in the current layout
// at the current year width.
TEST_F(Dates, ValidationRewritesInTheCurrentLayout) {
  struct Case { int code; const char* typed; const char* shortTidy; const char* longTidy; };
  // Code 1 is year-first, so "0.2.29" is year 0, month 2, day 29. Codes 6 to 8 accept a typed '/'
  // or '-' and write '.'.
  const Case cases[] = {
      {0, " 2/29/00 ", "02/29/00", "02/29/2000"},
      {1, "0.2.29", "00.02.29", "2000.02.29"},
      {2, "29/2/0", "29/02/00", "29/02/2000"},
      {3, "29-2-0", "29-02-00", "29-02-2000"},
      {4, "29.2.0", "29.02.00", "29.02.2000"},
      {5, "29.2.0", "29.02.00", "29.02.2000"},
      {6, "29/2/0", "29.02.00", "29.02.2000"},
      {7, "29-2-0", "29.02.00", "29.02.2000"},
      {8, "29/2/0", "29.02.00", "29.02.2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    for (bool century : {false, true}) {
      Use(c.code, century);
      std::string text = c.typed;
      ASSERT_TRUE(ValidateDateText(text));
      EXPECT_EQ(text, century ? c.longTidy : c.shortTidy);
      // The tidy text is itself valid and stays as it is.
      const std::string tidy = text;
      ASSERT_TRUE(ValidateDateText(text));
      EXPECT_EQ(text, tidy);
      // Blank texts of either kind are valid and become the picture.
      text = BlankDateText();
      ASSERT_TRUE(ValidateDateText(text));
      EXPECT_EQ(text, BlankDatePicture());
    }
  }
  // A four-digit year typed with the century off is kept.
  Use(5, false);
  std::string text = "1.3.1999";
  ASSERT_TRUE(ValidateDateText(text));
  EXPECT_EQ(text, "01.03.1999");
}

TEST_F(Dates, ValidationRefusesBadDates) {
  Use(0, false);
  const char* bad[] = {"04/31/2001", "06/31/01", "09/31/01", "11/31/01", "02/30/2000",
                       "02/29/1900", "02/29/01",   "13/01/01", "00/10/01", "10/00/01",
                       "10/32/01",   "1/2/123",    "ab/01/01", "01/01/xx", "",
                       "   ",        "20000229",   "1/2/3/4/5"};
  for (const char* b : bad) {
    std::string text = b;
    EXPECT_FALSE(ValidateDateText(text)) << b;
    // A refused text is left exactly as it was typed.
    EXPECT_EQ(text, b);
  }
  std::string text = "01/31/01";
  EXPECT_TRUE(ValidateDateText(text));
  text = "12/31/01";
  EXPECT_TRUE(ValidateDateText(text));

  // 29 February of a two-digit year is judged in the window's century.
  text = "02/29/00";
  EXPECT_TRUE(ValidateDateText(text));  // 2000
  // With base 1900, year 00 falls in 1900, which has no 29 February.
  CenturyBase = 1900;
  text = "02/29/00";
  EXPECT_FALSE(ValidateDateText(text));  // 1900
  // With the century on, the two-digit form is still refused, while the four-digit 2000 is
  // accepted and padded.
  CenturyOn = true;
  text = "02/29/00";
  EXPECT_FALSE(ValidateDateText(text));
  text = "2/29/2000";
  EXPECT_TRUE(ValidateDateText(text));
  EXPECT_EQ(text, "02/29/2000");
}

// TextToStored produces YYYYMMDD text, or eight spaces for a blank. The window edges 1956 and 2055
// survive the trip at both year widths.
TEST_F(Dates, TextToStoredInEveryLayout) {
  for (const auto& c : Layouts) {
    SCOPED_TRACE(c.code);
    for (bool century : {false, true}) {
      Use(c.code, century);
      EXPECT_EQ(TextToStored(c.shortText), "20000229");
      EXPECT_EQ(TextToStored(c.longText), "20000229");
      EXPECT_EQ(TextToStored(c.shortPicture), "        ");
      EXPECT_EQ(TextToStored(c.longBlank), "        ");
      EXPECT_EQ(TextToStored(DayNumberToText(DayNumber(1956, 7, 4))), "19560704");
      EXPECT_EQ(TextToStored(DayNumberToText(DayNumber(2055, 7, 4))), "20550704");
    }
  }
  Use(0, false);
  // A four-digit year is taken literally rather than windowed, so 0987 stays 0987. A short year
  // such as 5 is windowed to 2005.
  EXPECT_EQ(TextToStored("07/04/0987"), "09870704");
  EXPECT_EQ(TextToStored("7/4/5"), "20050704");
  // With base 1925 the window runs from 1925 to 2024, so 24 becomes 2024 and 25 becomes 1925.
  CenturyBase = 1925;
  EXPECT_EQ(TextToStored("07/04/24"), "20240704");
  EXPECT_EQ(TextToStored("07/04/25"), "19250704");
}

// ----------------------------------------------- parts and names --

TEST_F(Dates, DayOfWeek) {
  // Weekdays are numbered 1 for Sunday through 7 for Saturday. A blank or empty text gives 0.
  EXPECT_EQ(DayOfWeek("01/01/00"), 7);     // Saturday
  EXPECT_EQ(DayOfWeek("01/02/2000"), 1);   // Sunday
  EXPECT_EQ(DayOfWeek("02/29/2000"), 3);   // Tuesday
  EXPECT_EQ(DayOfWeek("01/01/0001"), 2);   // Monday
  EXPECT_EQ(DayOfWeek("12/31/9999"), 6);   // Friday
  EXPECT_EQ(DayOfWeek(BlankDateText()), 0);
  EXPECT_EQ(DayOfWeek(""), 0);
  Use(1, true);
  EXPECT_EQ(DayOfWeek("2000.01.01"), 7);
  Use(5, false);
  EXPECT_EQ(DayOfWeek("01.01.00"), 7);

  // The weekday follows the day number: Julian day 0 was a Monday.
  for (int code : {0, 1, 8}) {
    for (bool century : {false, true}) {
      Use(code, century);
      const double from = century ? FirstDayNumber : DayNumber(1956, 1, 1);
      const double to = century ? LastDayNumber : DayNumber(2055, 12, 31);
      // With the century on, the whole range is sampled every 101 days. With the century off, the
      // window is walked in steps of 7 days.
      for (double x = from; x <= to; x += century ? 101 : 7) {
        // For 29 February 2000: 2451604 + 1 = 2451605, which leaves 2 after dividing by 7, and
        // adding 1 gives 3, a Tuesday, as asserted above.
        const int expected = static_cast<int>(std::fmod(x + 1, 7)) + 1;
        ASSERT_EQ(DayOfWeek(DayNumberToText(x)), expected) << DayNumberToText(x);
      }
    }
  }
}

TEST_F(Dates, PartsOfText) {
  // With code 0 and the century off, the text is "07/04/05", so the year part reads as 5, not
  // 2005. Blank parts read as 0.
  const std::string text = DayNumberToText(DayNumber(2005, 7, 4));
  EXPECT_EQ(DayOfText(text), 4);
  EXPECT_EQ(MonthOfText(text), 7);
  EXPECT_EQ(YearOfText(text), 5);
  EXPECT_EQ(DayOfText(BlankDateText()), 0);
  EXPECT_EQ(MonthOfText(BlankDateText()), 0);
  EXPECT_EQ(YearOfText(BlankDateText()), 0);

  Use(1, true);
  const std::string ymd = DayNumberToText(DayNumber(2005, 7, 4));
  EXPECT_EQ(ymd, "2005.07.04");
  EXPECT_EQ(DayOfText(ymd), 4);
  EXPECT_EQ(MonthOfText(ymd), 7);
  EXPECT_EQ(YearOfText(ymd), 2005);
  EXPECT_EQ(YearOfText(BlankDateText()), 0);
}

// The russian flag chooses which encoder the expected names go through.
struct Language {
  const char* days[7];
  const char* months[12];
  bool russian;
};

const Language EnglishNames = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    false};
const Language ItalianNames = {
    {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
     "Settembre", "Ottobre", "Novembre", "Dicembre"},
    false};
const Language FrenchNames = {
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
    {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre",
     "Octobre", "Novembre", "Décembre"},
    false};
const Language GermanNames = {
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    false};
const Language SpanishNames = {
    {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
     "Octubre", "Noviembre", "Diciembre"},
    false};
const Language RussianNames = {
    {"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
    {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
     "Октябрь", "Ноябрь", "Декабрь"},
    true};

// Each case gives the code's language and the widths its names are padded to. For example, German
// days take 10 for Donnerstag and Spanish months take 10 for Septiembre.
TEST_F(Dates, DayAndMonthNamesOfEveryLayout) {
  struct Case { int code; const Language* names; size_t dayWidth, monthWidth; };
  const Case cases[] = {
      {0, &EnglishNames, 9, 9},  {1, &EnglishNames, 9, 9}, {2, &EnglishNames, 9, 9},
      {3, &ItalianNames, 9, 9},  {4, &FrenchNames, 8, 9},  {5, &GermanNames, 10, 9},
      {6, &SpanishNames, 9, 10}, {7, &FrenchNames, 8, 9},  {8, &RussianNames, 11, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Use(c.code, true);
    // Russian names go through Cp866 and all others through Cp850, so the expectations match the
    // bytes DayName and MonthName return.
    auto encode = [&](const char* s) { return c.names->russian ? Cp866(s) : Cp850(s); };
    // 2 January 2000 was a Sunday.
    for (int i = 0; i < 7; ++i) {
      // Since 2 January 2000 was a Sunday, day 2 + i has weekday index i in the name table.
      const std::string text = DayNumberToText(DayNumber(2000, 1, 2 + i));
      EXPECT_EQ(DayName(text), Padded(encode(c.names->days[i]), c.dayWidth));
    }
    for (int m = 1; m <= 12; ++m) {
      const std::string text = DayNumberToText(DayNumber(2000, m, 15));
      EXPECT_EQ(MonthName(text), Padded(encode(c.names->months[m - 1]), c.monthWidth));
    }
    // A blank text gives 10 spaces for the day and 9 for the month, whatever the language's own
    // widths are.
    EXPECT_EQ(DayName(BlankDateText()), std::string(10, ' '));
    EXPECT_EQ(MonthName(BlankDateText()), std::string(9, ' '));
  }
}

// Checks literal code-page bytes directly, without the encoders used in the test above.
TEST_F(Dates, NamesInTheirCodePages) {
  Use(0, false);
  EXPECT_EQ(DayName("01/01/00"), "Saturday ");
  Use(5, false);
  EXPECT_EQ(DayName("01.01.00"), "Samstag   ");
  EXPECT_EQ(MonthName("01.03.00"), "M\x84rz     ");
  Use(4, false);
  EXPECT_EQ(MonthName("01.02.00"), "F\x82vrier  ");
  EXPECT_EQ(MonthName("01.08.00"), "Ao\x96t     ");
  Use(8, false);
  EXPECT_EQ(DayName("01.01.00"), "\x91\xE3\xA1\xA1\xAE\xE2\xA0    ");  // Saturday
  EXPECT_EQ(MonthName("01.05.00"), "\x8C\xA0\xA9     ");                // May
}

// ------------------------------------------------------- settings --

TEST_F(Dates, SetDateFormatRewritesPictureAndSeparator) {
  struct Case { int code; const char* shortPicture; const char* longPicture; char separator; };
  const Case cases[] = {
      {0, "MM/dd/yy", "MM/dd/yyyy", '/'}, {1, "yy.MM.dd", "yyyy.MM.dd", '.'},
      {2, "dd/MM/yy", "dd/MM/yyyy", '/'}, {3, "dd-MM-yy", "dd-MM-yyyy", '-'},
      {4, "dd.MM.yy", "dd.MM.yyyy", '.'}, {5, "dd.MM.yy", "dd.MM.yyyy", '.'},
      {6, "dd.MM.yy", "dd.MM.yyyy", '.'}, {7, "dd.MM.yy", "dd.MM.yyyy", '.'},
      {8, "dd.MM.yy", "dd.MM.yyyy", '.'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    CenturyOn = false;
    // SetDateFormat sets the code, picture and separator together. The picture takes its year
    // width from CenturyOn at the time of the call.
    SetDateFormat(c.code);
    EXPECT_EQ(DateFormatCode, c.code);
    EXPECT_EQ(DatePicture(), c.shortPicture);
    EXPECT_EQ(DateSeparator(), c.separator);
    CenturyOn = true;
    SetDateFormat(c.code);
    EXPECT_EQ(DatePicture(), c.longPicture);
  }
  // Switching to code 5 first makes the reset visible. Any code outside 0 to 8, including -1,
  // falls back to code 0, and the picture is long because CenturyOn is still true from the loop.
  for (int code : {9, 200, -1}) {
    SetDateFormat(5);
    SetDateFormat(code);
    EXPECT_EQ(DateFormatCode, 0) << code;
    EXPECT_EQ(DatePicture(), "MM/dd/yyyy");
    EXPECT_EQ(DateSeparator(), '/');
  }
  // SetDatePicture takes any picture and separator, even ones that no code produces.
  SetDatePicture("yyyy-MM-dd", '-');
  EXPECT_EQ(DatePicture(), "yyyy-MM-dd");
  EXPECT_EQ(DateSeparator(), '-');
}

TEST_F(Dates, CenturyWindow) {
  // The window is the hundred years starting at CenturyBase: with 1956, 56 to 99 go to the 1900s
  // and 0 to 55 to the 2000s. With 1999, only 99 stays in the 1900s.
  EXPECT_EQ(WindowYear(55), 2055);
  EXPECT_EQ(WindowYear(56), 1956);
  EXPECT_EQ(WindowYear(0), 2000);
  EXPECT_EQ(WindowYear(99), 1999);
  CenturyBase = 2000;
  EXPECT_EQ(WindowYear(0), 2000);
  EXPECT_EQ(WindowYear(99), 2099);
  CenturyBase = 1999;
  EXPECT_EQ(WindowYear(98), 2098);
  EXPECT_EQ(WindowYear(99), 1999);
}

}  // namespace
}  // namespace qv
