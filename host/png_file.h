// PNG files in and out. Colour pixels are swapped between the file's red,
// green, blue order and the blue, green, red order the plug-in works in.
#ifndef HUEH_HOST_PNG_FILE_H
#define HUEH_HOST_PNG_FILE_H

#include <string>

#include "image.h"

namespace huehost {

// Reads an 8-bit grey, grey+alpha, RGB or RGBA PNG; refuses anything else
// (16-bit, palette, other bit depths, other formats) with a HostError.
Image ReadPng(const std::string& path);

// Writes to a temporary file beside `path`, then renames it, so that a
// failure leaves no file under `path`.
void WritePng(const std::string& path, const Image& image);

}  // namespace huehost

#endif
