// Dates: the stored form YYYYMMDD, day numbers (Julian day numbering, 0 is
// the blank date) and date texts in the layout of DateFormatCode.
//
// The settings (DateFormatCode, CenturyOn, CenturyBase) live in
// engine/state.h with the other engine-wide switches.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

constexpr double FirstDayNumber = 1721426.0;  // 1 January of year 1
constexpr double LastDayNumber = 5373484.0;   // 31 December 9999

bool IsLeapYear(int y);
int32_t DaysBeforeYear(int y);
int DayOfYear(int y, int m, int d);          // -1 for an impossible date
double DayNumber(int y, int m, int d);       // 0 for an impossible date (or year < 1)

// Splits a day number into year, month and day; false for the blank date
// (or a non-finite number or one before year 1). A day beyond 31 December
// 9999 counts as that day.
bool DayNumberToYMD(double x, int& y, int& m, int& d);

double StoredToDayNumber(const std::string& stored);
std::string DayNumberToStored(double x);   // DTOS
std::string DayNumberToText(double x);     // DTOC
std::string NeutralDateText(const std::string& text);
double TextToDayNumber(const std::string& text);  // CTOD
bool ValidateDateText(std::string& text);
std::string TextToStored(const std::string& text);
int DayOfWeek(const std::string& text);    // 1 = Sunday .. 7 = Saturday
std::string DayName(const std::string& text);
// The weekday of a day number (1 = Sunday .. 7 = Saturday, 0 for the blank
// date) and its name in the current language (CDOW): a property of the date
// itself, whatever the century window makes of its two-digit text.
int DayOfWeekNumber(double day);
std::string DayNameNumber(double day);
std::string MonthName(const std::string& text);  // CMONTH
int DayOfText(const std::string& text);
int MonthOfText(const std::string& text);
int YearOfText(const std::string& text);
void SetDateFormat(int code);

// The blank date text of the current layout, as made from a day number
// (DayNumberToText) and as the record image's picture (dbf image, code 8
// differs between the two).
std::string BlankDateText();
std::string BlankDatePicture();
// Date picture and separator of the current code ("MM/dd/yy", '/').
std::string DatePicture();
char DateSeparator();
// Sets the host's own short date picture and separator (read at start-up
// before any SetDateFormat).
void SetDatePicture(const std::string& picture, char separator);

// Two-digit years: the full year from the century window (CenturyBase).
int WindowYear(int twoDigitYear);

}  // namespace qv
