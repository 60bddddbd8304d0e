// Little-endian integers in file images: every 16- and 32-bit number in a
// table, memo or index file is stored low byte first.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace qv {

inline uint32_t GetLe32(const uint8_t* p) {
  // On little-endian hosts the bytes are already in file order, so a memcpy reads them and also
  // avoids a misaligned access through p.
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    // Other hosts assemble the value byte by byte: bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
}
// The same four bytes read as signed, so FF FF FF FF gives -1.
inline int32_t GetLe32s(const uint8_t* p) { return static_cast<int32_t>(GetLe32(p)); }
inline uint16_t GetLe16(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    // Writes the low byte first: 0x04030201 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 2);
  } else {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
}

}  // namespace qv
