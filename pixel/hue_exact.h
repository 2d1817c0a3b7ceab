// HueRotatePixel with its hue taken in whole numbers: the formulation every
// vector kernel follows, lane for lane.
//
// Hue. With k the channel difference of the max channel's formula and
// delta = max - min, HueRotatePixel's hue before truncation is the rational
// k * 60 / delta + base + 359 * s / 255 + 360 (base 0, 120, 240 for a red,
// green, blue max; a red max first truncates k * 60 / delta + 360). Where it
// is not a whole number it lies at least 1/(255 * delta) from one, far beyond
// the doubles' rounding; where it is one, the doubles never land below it.
// So H is its floor, modulo 360. With 359 s = 255 s + 104 s and k * 60 + 60
// delta >= 0, the floor is s + base - 60 + floor(n / (255 * delta)) with
//   n = 15300 * (k + delta) + delta * w,   w = 104 s,
// for a red max w = 255 * floor(104 s / 255) (its own truncation). n is below
// 2^24 and n / (255 * delta) below 256, so one float division rounds to a
// value whose truncation is that floor: a quotient that is not whole lies
// 1/65025 or more from the next whole number, twice the float's half step.
//
// Sector i = H / 60 and f = H / 60.0 - i, as the plain function has them.
// Each pixel needs p = (1 - a) * v and one of q = (1 - a * f) * v (odd
// sectors) or t = (1 - (1 - f) * a) * v (even ones): both are
// (1 - a * g) * v with g = |H / 60.0 - (i | 1)|, the same roundings, and
// a = delta / v is the plain function's sat / 255.0 for every (v, delta).
// Those are computed in doubles, in the plain function's order, so their
// truncations are its bytes. (Their exact values are min, and v - delta * m
// / 60 or v - delta * (60 - m) / 60 with m = H mod 60; the doubles fall one
// below those in 6,009 of the (v, delta) pairs and, for q and t, wherever 60
// divides delta * m, with no cheaper exact rule found to tell which.)
//
// tools/exhaustive_check proves every kernel against HueRotatePixel on all
// 2^32 inputs, in each build.
#ifndef HUEH_PIXEL_HUE_EXACT_H
#define HUEH_PIXEL_HUE_EXACT_H

#include <cstdint>

#include "hue_rotate.h"

namespace hueh {
namespace exact {

// n of the comment above: w by max channel, and the hue's whole base.
constexpr int32_t kHueStep = 15300;  // 60 * 255
constexpr int32_t kSliderFraction = 104;  // 359 - 255

// H, 0..359, of a pixel that is not grey.
inline int32_t Hue(int32_t b, int32_t g, int32_t r, int32_t s) {
  int32_t max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const int32_t delta = max - min;
  int32_t k, base, w = kSliderFraction * s;
  if (r == max) {
    k = g - b, base = 0;
    w -= w % 255;
  } else if (g == max) {
    k = b - r, base = 120;
  } else {
    k = r - g, base = 240;
  }
  const int32_t n = kHueStep * (k + delta) + delta * w;
  const float d = static_cast<float>(delta) * 255.0f;
  const int32_t whole = static_cast<int32_t>(static_cast<float>(n) / d);
  return (base + s - 60 + whole + 360) % 360;
}

inline Bgr Pixel(uint8_t b, uint8_t g, uint8_t r, uint8_t s) {
  if (b == g && b == r) return {b, g, r};
  const int32_t h = Hue(b, g, r, s);
  const int32_t i = h / 60;
  int32_t max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const double v = max;
  const double a = (v - min) / v;
  const double gf = h / 60.0 - (i | 1);
  const double g_abs = gf < 0 ? -gf : gf;
  const uint8_t p = static_cast<uint8_t>(static_cast<int>((1.0 - a) * v));
  const uint8_t x = static_cast<uint8_t>(static_cast<int>((1.0 - a * g_abs) * v));
  const uint8_t vv = static_cast<uint8_t>(max);
  switch (i) {
    case 0: return {p, x, vv};
    case 1: return {p, vv, x};
    case 2: return {x, vv, p};
    case 3: return {vv, x, p};
    case 4: return {vv, p, x};
    default: return {x, p, vv};
  }
}

}  // namespace exact
}  // namespace hueh

#endif
