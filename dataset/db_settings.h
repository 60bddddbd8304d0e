// The system's date and number conventions as the dataset layer sees them, and the date type of
// the dataset layer.
//
// A date is a day number on the engine's scale (Julian day numbering, as in expr/dates.h); 0 is
// the blank date. The "system short date format" is a picture in the host's notation: d, dd
// (day), M, MM (month number), MMM, MMMM (month name), yy, yyyy (year); text between single
// quotes and every other character are taken literally. The short date format and the date
// separator are the engine's host picture (DatePicture / SetDatePicture in expr/dates.h), which
// SetDateFormat rewrites, so that there is one place for them; the decimal and thousands
// separators are kept here. Start-up code reads them from the locale; tests pin them with
// FormatSettingsSaver.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qv::db {

// A text that is no valid number or date for the conversion asked for.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FormatSettings {
  std::string shortDateFormat = "MM/dd/yy";
  char dateSeparator = '/';
  char decimalSeparator = '.';
  char thousandsSeparator = ',';
};

FormatSettings GetFormatSettings();
void SetFormatSettings(const FormatSettings& settings);

// Keeps the settings of the moment and puts them back when it leaves scope.
class FormatSettingsSaver {
 public:
  FormatSettingsSaver() : saved_(GetFormatSettings()) {}
  ~FormatSettingsSaver() { SetFormatSettings(saved_); }
  FormatSettingsSaver(const FormatSettingsSaver&) = delete;
  FormatSettingsSaver& operator=(const FormatSettingsSaver&) = delete;

 private:
  FormatSettings saved_;
};

// ----------------------------------------------------------------- dates --
// A day number; 0 is the blank date.
using DateTime = double;

// The day number of a calendar date; EConvertError for an impossible one.
DateTime EncodeDate(int year, int month, int day);
// false for the blank date.
bool TryEncodeDate(int year, int month, int day, DateTime& result);
// false for the blank date (or one that is no day number at all).
bool DecodeDate(DateTime date, int& year, int& month, int& day);

// The date as text in the given picture ("" for the blank date).
std::string FormatDate(const std::string& picture, DateTime date);
// The date in the system short date format.
std::string DateToStr(DateTime date);
// A text in the system short date format (day, month and year in the picture's order, any
// non-alphanumeric characters between them; a month name where the picture has one; two-digit
// years through the engine's century window). EConvertError when it is no date.
DateTime StrToDate(const std::string& text);
bool TryStrToDate(const std::string& text, DateTime& result);

// --------------------------------------------------------------- numbers --
// Texts of numbers with the system decimal separator. FloatToStr gives the shortest text of at
// most `precision` significant digits (scientific only for very large or small values).
std::string IntToStr(int64_t value);
// Field and word names compare without regard to ASCII letter case.
bool SameText(const std::string& a, const std::string& b);
std::string FloatToStr(double value, int precision = 15);
// Leading and trailing blanks are allowed; EConvertError otherwise.
int64_t StrToInt64(const std::string& text);
int32_t StrToInt(const std::string& text);
// Takes the system decimal separator (and '.'), EConvertError otherwise.
double StrToFloat(const std::string& text);

}  // namespace qv::db
