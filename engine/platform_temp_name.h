// The name of a temporary file beside a table ("QVP" + five hex digits +
// ".TMP"), the same on every system, so that a folder shared by Linux and
// Windows copies holds one kind of leftover.
#pragma once

#include <string>

namespace qv::platform {

inline std::string TempNameFor(unsigned processId, unsigned serial) {
  const unsigned tag = (processId * 7919u + serial) & 0xFFFFFu;
  static const char digits[] = "0123456789ABCDEF";
  std::string name = "QVP";
  for (int i = 4; i >= 0; --i) name += digits[(tag >> (4 * i)) & 15];
  return name + ".TMP";
}

}  // namespace qv::platform
