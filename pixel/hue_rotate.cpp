#include "hue_rotate.h"

namespace hueh {

// The HSV hexcone, in whole degrees, in a fixed order of double operations.
//
// The input hue H0 comes from the channel that holds the maximum, tested red,
// green, blue; only the red case is truncated to a whole degree (and wrapped
// into 0..359 by the +360), the green and blue cases keep their fraction until
// the offset D is added. The new hue H is then truncated to a whole degree.
// Saturation travels on a 0..255 scale, Sat = delta/V * 255, and comes back
// as a = Sat/255; the round trip is kept as written.
// Sector i = H/60 and fraction f pick P, Q, T as usual. Every conversion to an
// integer truncates toward zero. Each line below is one IEEE operation (the
// build forbids contraction into FMA); this order defines the bytes. The
// vector kernels reach the same bytes by another road, the hue in whole
// numbers (hue_exact.h), which tools/exhaustive_check proves equal to this
// function on all 2^32 inputs in every build.
Bgr HueRotatePixel(uint8_t b, uint8_t g, uint8_t r, uint8_t s) {
  if (b == g && b == r) return {b, g, r};

  const double offset = (s / 255.0) * 359.0;

  int max = r, min = r;
  if (g > max) max = g;
  if (b > max) max = b;
  if (g < min) min = g;
  if (b < min) min = b;
  const double v = max;
  const double delta = v - min;

  double h0;
  if (r == max) {
    h0 = static_cast<int>((g - b) * 60 / delta + 360.0) % 360;
  } else if (g == max) {
    h0 = (b - r) * 60 / delta + 120.0;
  } else {
    h0 = (r - g) * 60 / delta + 240.0;
  }

  const double h = static_cast<int>((h0 + offset) + 360.0) % 360;
  const double sat = (delta / v) * 255.0;
  const int i = static_cast<int>(h / 60.0) % 6;
  const double f = h / 60.0 - i;
  const double a = sat / 255.0;
  const double p = (1.0 - a) * v;
  const double q = (1.0 - a * f) * v;
  const double t = (1.0 - (1.0 - f) * a) * v;

  const auto u8 = [](double x) { return static_cast<uint8_t>(static_cast<int>(x)); };
  switch (i) {
    case 0: return {u8(p), u8(t), u8(v)};
    case 1: return {u8(p), u8(v), u8(q)};
    case 2: return {u8(t), u8(v), u8(p)};
    case 3: return {u8(v), u8(q), u8(p)};
    case 4: return {u8(v), u8(p), u8(t)};
    default: return {u8(q), u8(p), u8(v)};
  }
}

}  // namespace hueh
