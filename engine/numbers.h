// Number texts: integers and fixed-point numbers written in the engine's
// layout (DecimalPoint), and texts read as numbers, never through the C
// locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The one fixed-point writer: `value` with `decimals` places, '.' as the
// point and no sign on a zero ("-0.00" is written "0.00"). Answers the
// text's length, 0 when the value is not finite or the text does not fit
// in `capacity` bytes.
size_t FixedText(double value, int decimals, char* out, size_t capacity);
// Right-aligns n bytes of text in a field of `width` bytes, blanks before
// it; false (the field untouched) when the text is longer.
bool RightAlign(const char* text, size_t n, char* field, size_t width);

std::string IntToText(int64_t value, int width);
std::string FloatToText(double value, int width, int decimals);
int16_t TextToSmallInt(const std::string& s);
int32_t NumericTextToInt(const std::string& s);
// Decimal conversions that never depend on the C locale.
bool ParseDouble(const char* first, const char* last, double& value, const char** end = nullptr);
std::string FormatDouble(double value);  // shortest text that reads back the same

}  // namespace qv
