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
// Sector i = H / 60 and f = H / 60.0 - i, as the plain function has them
// (the subtraction is exact). Each pixel needs p = (1 - a) * v and one of
// q = (1 - a * f) * v (odd sectors) or t = (1 - (1 - f) * a) * v (even
// ones): both are (1 - a * g) * v with g = |H / 60.0 - (i | 1)|, which is f
// for odd i and 1 - f, rounded once, for even i; and a = delta / v is the
// plain function's sat / 255.0 for every (v, delta). p and that one value
// are computed in doubles in the plain function's order, so their
// truncations are its bytes. (Their exact values are min and v - delta * m
// / 60 or v - delta * (60 - m) / 60, m = H mod 60; the doubles fall one
// below in 6,009 of the 32,640 (v, delta) pairs and, for q and t, in some of
// the cases where 60 divides delta * m, which turn on the doubles' own
// roundings: no cheaper exact rule was found.)
//
// Each of these facts was swept on its own once (every input for the hue,
// every (v, delta, H) for p, q, t); what proves the kernels is
// tools/exhaustive_check: every kernel against HueRotatePixel on all 2^32
// inputs through the exports, blend on 3- and 4-byte pixels and merge from
// 3- and 4-byte pixels, slider strides 0 and 1, on whole rows (short runs of
// each shape on an eighth of the inputs, lone pixels through 3-byte blend),
// in the linux, win32 and win64 builds and through the WebAssembly module's
// exports (wasm/exhaustive_check.js).
#ifndef HUEH_PIXEL_HUE_EXACT_H
#define HUEH_PIXEL_HUE_EXACT_H

#include <cstdint>

namespace hueh {
namespace exact {

// The factors of n above.
constexpr int32_t kHueStep = 15300;  // 60 * 255
constexpr int32_t kSliderFraction = 104;  // 359 - 255

// The formulation one pixel at a time, without branches: bytes b, g, r of a
// pixel that is not grey, turned by slider byte s, as b | g << 8 | r << 16. Each kernel's
// file compiles its own copy (internal linkage), with its own flags: with
// FMA, H / 60.0 is H * hi + H * lo with 1/60 split in two doubles and one
// rounding, the quotient itself for H in 0..359. (The SSE kernels, without
// FMA, cut hi to 41 bits so that H * hi is exact and add the two products:
// that sum too rounds to the quotient for every H in 0..359.)
__attribute__((always_inline)) static inline uint32_t TurnBytes(int32_t b, int32_t g, int32_t r, uint32_t s) {
  const int32_t slider = static_cast<int32_t>(s);
  const int32_t max_rg = r > g ? r : g, max = max_rg > b ? max_rg : b;
  const int32_t min_rg = r < g ? r : g, min = min_rg < b ? min_rg : b;
  const int32_t delta = max - min;
  const bool red = r == max, green = g == max;
  const int32_t k = red ? g - b : green ? b - r : r - g;
  const int32_t base = red ? 300 : green ? 420 : 540;  // + 300, wrapped below
  const int32_t w = red ? 255 * ((slider * 26729) >> 16) : kSliderFraction * slider;
  const int32_t n = kHueStep * (k + delta) + delta * w;
  const int32_t whole = static_cast<int32_t>(static_cast<float>(n) / (static_cast<float>(delta) * 255.0f));
  int32_t h = base + slider + whole;
  h = h >= 360 ? h - 360 : h;
  h = h >= 360 ? h - 360 : h;
  const int32_t i = (h * 1093) >> 16;  // h / 60 for h below 360
  const double v = max, a = delta / v, hd = h;
#if defined(__FMA__)
  const double sector = __builtin_fma(hd, 0x1.1111111111111p-6, hd * 0x1.1111111111111p-62);
#else
  const double sector = hd / 60.0;
#endif
  const double signed_g = sector - (i | 1);
  const double g_abs = signed_g < 0 ? -signed_g : signed_g;
  const uint32_t p = static_cast<uint32_t>(static_cast<int32_t>((1.0 - a) * v));
  const uint32_t x = static_cast<uint32_t>(static_cast<int32_t>((1.0 - a * g_abs) * v));
  // By sector, where p, x and v go (shifts of five bits each): b g r = 0 p
  // x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v. x, the last to be
  // ready, takes one shift and an or.
  constexpr uint32_t kShifts[6] = {0 | 8 << 5 | 16 << 10, 0 | 16 << 5 | 8 << 10, 16 | 0 << 5 | 8 << 10,
                                   16 | 8 << 5 | 0 << 10, 8 | 16 << 5 | 0 << 10, 8 | 0 << 5 | 16 << 10};
  const uint32_t shifts = kShifts[i];
  const uint32_t pv = p << (shifts & 31) | static_cast<uint32_t>(max) << (shifts >> 10);
  return pv | x << (shifts >> 5 & 31);
}

}  // namespace exact
}  // namespace hueh

#endif
