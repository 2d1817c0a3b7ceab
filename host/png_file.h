// PNG files in and out. Colour pixels are swapped between the file's red,
// green, blue order and the blue, green, red order the plug-in works in.
#ifndef HUEH_HOST_PNG_FILE_H
#define HUEH_HOST_PNG_FILE_H

#include <string>
#include <vector>

#include "image.h"

namespace huehost {

// Reads an 8-bit grey, grey+alpha, RGB or RGBA PNG; refuses anything else
// (16-bit, palette, other bit depths, other formats) with a HostError.
Image ReadPng(const std::string& path);

struct PngOutput {
  std::string path;
  const Image* image;
};

// Writes every image to a temporary file beside its path and renames them
// only when all are written, so that a failure leaves none of them behind.
void WritePngs(const std::vector<PngOutput>& outputs);
void WritePng(const std::string& path, const Image& image);

}  // namespace huehost

#endif
