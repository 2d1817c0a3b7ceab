// The per-pixel hue rotation that every row operation applies.
#ifndef HUEH_PIXEL_HUE_ROTATE_H
#define HUEH_PIXEL_HUE_ROTATE_H

#include <cstdint>

namespace hueh {

struct Bgr {
  uint8_t b, g, r;
};

// Turns the HSV hue of (b, g, r) by s/255 * 359 degrees, keeping saturation
// and value. Grey pixels come back unchanged. Bit-exact: every faster path is
// measured against this function.
Bgr HueRotatePixel(uint8_t b, uint8_t g, uint8_t r, uint8_t s);

}  // namespace hueh

#endif
