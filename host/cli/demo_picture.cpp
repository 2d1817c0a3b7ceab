#include "cli/demo_picture.h"

namespace huehost {

namespace {

constexpr int kWidth = 512;
constexpr int kChartRows = 256;
constexpr int kGapRows = 8;
constexpr int kPatchRows = 56;
constexpr int kPatches = 8;

// Integer HSV to colour, so that the picture is the same bytes on every
// platform; value is full, hue in degrees, saturation 0 to 255.
void HueSaturationToBgr(int hue, int saturation, uint8_t* bgr) {
  const int sector = hue / 60;
  const int f = (hue % 60) * 255 / 60;
  const int v = 255;
  const int p = v * (255 - saturation) / 255;
  const int q = v * (255 - saturation * f / 255) / 255;
  const int t = v * (255 - saturation * (255 - f) / 255) / 255;
  int r, g, b;
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  bgr[0] = static_cast<uint8_t>(b);
  bgr[1] = static_cast<uint8_t>(g);
  bgr[2] = static_cast<uint8_t>(r);
}

}  // namespace

Image DemoPicture() {
  Image picture(kWidth, kChartRows + kGapRows + kPatchRows, 3);
  for (int y = 0; y < static_cast<int>(picture.height); ++y) {
    uint8_t* row = picture.row(y);
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* pixel = row + 3 * x;
      if (y < kChartRows) {
        // Down to a saturation of 32, where the hue is still visible.
        HueSaturationToBgr(x * 360 / kWidth, 255 - y * 223 / (kChartRows - 1), pixel);
      } else {
        const int patch = x * kPatches / kWidth;
        const uint8_t grey = y < kChartRows + kGapRows ? 128 : static_cast<uint8_t>(patch * 255 / (kPatches - 1));
        pixel[0] = pixel[1] = pixel[2] = grey;
      }
    }
  }
  return picture;
}

Image SliderRamp(uint32_t width, uint32_t height) {
  Image ramp(width, height, 1);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      ramp.row(y)[x] = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    }
  }
  return ramp;
}

}  // namespace huehost
