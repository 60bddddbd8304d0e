// Code pages from the system, on Linux: glibc's iconv converts each byte of
// a single-byte page into UTF-32. This is the only routine of the text half
// that depends on the operating system; on Windows the same answer comes
// from MultiByteToWideChar.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "engine/platform.h"

namespace qv::platform {

namespace {

// iconv's name of a Windows code page number.
std::string IconvName(uint16_t number) {
  switch (number) {
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10006: return "MACGREEK";
    default: return "CP" + std::to_string(number);
  }
}

}  // namespace

bool SystemCodePage(uint16_t number, char16_t (&chars)[256]) {
  iconv_t cd = iconv_open("UTF-32LE", IconvName(number).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool singleByte = true;
  for (int b = 0; b < 256 && singleByte; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char* inp = &in;
    size_t inLeft = 1;
    unsigned char out[8] = {};
    char* outp = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r == static_cast<size_t>(-1)) {
      // EINVAL: an incomplete sequence, the lead byte of a page of several
      // bytes a character. EILSEQ: a byte the page leaves undefined.
      if (errno == EINVAL) singleByte = false;
      chars[b] = 0xFFFD;
      continue;
    }
    if (sizeof out - outLeft != 4) {
      chars[b] = 0xFFFD;
      continue;
    }
    uint32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    chars[b] = cp > 0xFFFF ? char16_t{0xFFFD} : static_cast<char16_t>(cp);
  }
  iconv_close(cd);
  return singleByte;
}

}  // namespace qv::platform
