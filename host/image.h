// An image held the way the plug-in's host holds layers: packed rows of
// blue, green, red (and alpha) bytes, or grey (and alpha) bytes.
#ifndef HUEH_HOST_IMAGE_H
#define HUEH_HOST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace huehost {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 colour, 4 colour+alpha
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c)
      : width(w), height(h), channels(c), pixels(static_cast<std::size_t>(w) * h * c) {}

  bool colour() const { return channels >= 3; }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * channels; }
  uint8_t* row(int y) { return pixels.data() + y * row_bytes(); }
  const uint8_t* row(int y) const { return pixels.data() + y * row_bytes(); }
};

}  // namespace huehost

#endif
