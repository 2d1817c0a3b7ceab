// A colour pixel's bytes 0 to 2 as one word, b | g << 8 | r << 16, and back,
// in two loads or two stores, never touching byte 3. Internal linkage: each
// kernel's file compiles its own copy with its own flags.
#ifndef HUEH_PIXEL_PIXEL_BYTES_H
#define HUEH_PIXEL_PIXEL_BYTES_H

#include <cstdint>
#include <cstring>

namespace hueh {
namespace {

inline uint32_t LoadBgr(const uint8_t* p) {
  uint16_t bg;
  std::memcpy(&bg, p, 2);
  return uint32_t{bg} | uint32_t{p[2]} << 16;
}

inline void StoreBgr(uint8_t* p, uint32_t bgr) {
  const uint16_t bg = static_cast<uint16_t>(bgr);
  std::memcpy(p, &bg, 2);
  p[2] = static_cast<uint8_t>(bgr >> 16);
}

}  // namespace
}  // namespace hueh

#endif
