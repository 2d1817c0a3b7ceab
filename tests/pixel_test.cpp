// The per-pixel arithmetic: HueRotatePixel itself, and one-pixel runs of
// the exported blend, whose lone-pixel path computes it another way.
#include <gtest/gtest.h>

#include <array>

#include "hue_rotate.h"
#include "plugin_under_test.h"

namespace {

using hueh_test::Plugin;
using Bgr = std::array<int, 3>;

// Channels go in and come out in blue, green, red order, widened to int so that a mismatch prints
// as numbers rather than characters.
Bgr Rotated(Bgr pixel, uint8_t s) {
  const hueh::Bgr out = hueh::HueRotatePixel(static_cast<uint8_t>(pixel[0]), static_cast<uint8_t>(pixel[1]),
                                             static_cast<uint8_t>(pixel[2]), s);
  return {out.b, out.g, out.r};
}

// Blend works in place, so the pixel is copied into px and read back from there. With a count of 1
// the slider row is the single byte s, and neither stride leads to a second pixel.
Bgr BlendOne(Bgr pixel, uint8_t s) {
  uint8_t px[3] = {static_cast<uint8_t>(pixel[0]), static_cast<uint8_t>(pixel[1]),
                   static_cast<uint8_t>(pixel[2])};
  Plugin().blend(px, 0, &s, 3, 1, HUEH_MODE_COLOUR, 1, HUEH_HUE_SLIDER);
  return {px[0], px[1], px[2]};
}

// Both pixels are in blue, green, red order; s must lie in 0 to 255, since the test narrows it to
// a byte.
struct Case {
  Bgr in;
  int s;
  Bgr out;
  const char* why;
};

// S 0 need not give the pixel back. For {68, 32, 130} red is the maximum and the hue is 360 - 60 *
// 36 / 98, about 337.96. Cut to 337, it lies 23 degrees below 360, so blue becomes 32 + 98 * 23 /
// 60, about 69.6, which truncates to 69.
const Case kCases[] = {
    {{0, 0, 255}, 0, {0, 0, 255}, "red, no turn"},
    {{0, 0, 255}, 1, {0, 4, 255}, "smallest turn: 1.4 degrees truncate to 1"},
    {{0, 0, 255}, 128, {255, 255, 0}, "half turn: red to cyan"},
    {{0, 0, 255}, 255, {4, 0, 255}, "full slider turns 359 degrees, not 360"},
    {{0, 255, 0}, 85, {255, 4, 0}, "green case"},
    {{255, 0, 0}, 170, {0, 255, 4}, "blue case"},
    {{51, 102, 204}, 128, {204, 152, 51}, "blue case, mid tones"},
    {{0, 0, 1}, 128, {1, 1, 0}, "darkest chromatic pixel"},
    {{10, 20, 30}, 255, {10, 19, 30}, "low saturation"},
    {{68, 32, 130}, 0, {69, 32, 130}, "whole-degree hue moves a channel at S 0"},
    {{199, 221, 1}, 0, {198, 221, 0}, "P just below 1 truncates to 0"},
    {{100, 150, 200}, 0, {100, 150, 200}, "survives S 0"},
    {{51, 102, 204}, 0, {51, 102, 204}, "survives S 0"},
    {{44, 211, 142}, 1, {44, 211, 138}, "green case keeps its fraction of a degree"},
    {{187, 78, 85}, 31, {187, 78, 163}, "blue case keeps its fraction of a degree"},
    {{159, 218, 229}, 3, {159, 222, 229}, "T grouped as 1 - (1 - f) * a"},
    {{192, 7, 42}, 103, {7, 117, 192}, "T grouped as 1 - (1 - f) * a"},
    {{81, 109, 95}, 81, {109, 97, 81}, "channels truncate, never round"},
    {{0, 255, 255}, 128, {255, 0, 0}, "red and green tied at max: 60 degrees"},
    {{255, 0, 255}, 128, {0, 255, 0}, "red and blue tied at max: 300 degrees"},
    {{255, 255, 0}, 128, {0, 0, 255}, "green and blue tied at max: 180 degrees"},
    {{10, 200, 200}, 64, {105, 200, 10}, "tie, partial saturation"},
    {{254, 255, 255}, 64, {254, 255, 254}, "tie, one step of saturation"},
};

// Both paths are held to the same expected pixel, so a row that fails only in the second check
// points at the exported blend.
TEST(HueRotatePixel, MatchesTheTableOfKnownPixels) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Rotated(c.in, static_cast<uint8_t>(c.s)), c.out)
        << "in " << c.in[0] << "," << c.in[1] << "," << c.in[2] << " S " << c.s;
    EXPECT_EQ(BlendOne(c.in, static_cast<uint8_t>(c.s)), c.out)
        << "exported blend of one pixel, in " << c.in[0] << "," << c.in[1] << "," << c.in[2] << " S " << c.s;
  }
}

// Equal channels have a spread of 0, which a hue formula would divide by, so greys need a case of
// their own at every slider value.
TEST(HueRotatePixel, GreyPixelsNeverChange) {
  for (int grey : {0, 1, 127, 128, 254, 255}) {
    // An int counter, because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int s = 0; s < 256; ++s) {
      ASSERT_EQ(Rotated({grey, grey, grey}, static_cast<uint8_t>(s)), (Bgr{grey, grey, grey}))
          << "grey " << grey << " S " << s;
      ASSERT_EQ(BlendOne({grey, grey, grey}, static_cast<uint8_t>(s)), (Bgr{grey, grey, grey}))
          << "exported blend, grey " << grey << " S " << s;
    }
  }
}

}  // namespace
