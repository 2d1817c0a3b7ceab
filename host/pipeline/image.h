// Images as huehost holds them, the way the plug-in's host holds layers:
// packed rows of blue, green, red (and alpha) bytes, or grey (and alpha)
// bytes. An ImageFormat says how the rows of a file or a band are laid out;
// an Image holds all its rows.
#ifndef HUEH_HOST_IMAGE_H
#define HUEH_HOST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace huehost {

struct ImageFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 colour, 4 colour+alpha

  bool colour() const { return channels >= 3; }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * channels; }
};

struct Image : ImageFormat {
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(uint32_t w, uint32_t h, int c) : ImageFormat{w, h, c}, pixels(row_bytes() * h) {}

  uint8_t* row(uint32_t y) { return pixels.data() + y * row_bytes(); }
  const uint8_t* row(uint32_t y) const { return pixels.data() + y * row_bytes(); }
};

}  // namespace huehost

#endif
