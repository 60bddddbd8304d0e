// Code pages from the system, on Windows: MultiByteToWideChar gives the
// character of each byte of a single-byte page (the Linux build asks iconv).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef CreateFile
#undef DeleteFile

#include <cstdint>

#include "engine/platform.h"

namespace qv::platform {

bool SystemCodePage(uint16_t number, char16_t (&chars)[256]) {
  CPINFO info;
  if (!GetCPInfo(number, &info)) return false;
  if (info.MaxCharSize != 1) return false;  // a page of several bytes a character
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    wchar_t out[2] = {};
    int n = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, out, 2);
    chars[b] = n == 1 ? static_cast<char16_t>(out[0]) : char16_t{0xFFFD};
  }
  return true;
}

}  // namespace qv::platform
