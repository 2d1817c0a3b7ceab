// Small PNG fixtures made by the tests themselves.
#ifndef HUEH_HOST_TESTS_FIXTURES_H
#define HUEH_HOST_TESTS_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace huehost_test {

// Pixels in the file's order: grey(, alpha) or red, green, blue(, alpha).
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// Pure colours, near-greys, greys and seeded noise, so that chromatic and
// achromatic pixels and every hue sector show up in a few rows.
Picture MakePicture(int width, int height, int channels, uint32_t seed);

// Written through stb_image_write; false on failure.
bool WritePng(const std::string& path, const Picture& picture);

// Hand-built files that the host must refuse: 16 bits per channel, palette.
bool Write16BitPng(const std::string& path, int width, int height);
bool WritePalettePng(const std::string& path, int width, int height);

// Decodes a PNG with the channels its file holds; an empty picture on failure.
Picture ReadPng(const std::string& path);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace huehost_test

#endif
