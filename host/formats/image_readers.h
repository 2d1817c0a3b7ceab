// The decoders behind OpenImage on platforms without a system codec API.
#ifndef HUEH_HOST_IMAGE_READERS_H
#define HUEH_HOST_IMAGE_READERS_H

#include <cstdio>
#include <memory>
#include <string>

#include "pipeline/image_io.h"

namespace huehost {

// Each takes over `file`, opened at its first byte, and reads the header
// before returning; `path` names the file in messages.
std::unique_ptr<ImageReader> OpenPngReader(const std::string& path, std::FILE* file);
std::unique_ptr<ImageReader> OpenJpegReader(const std::string& path, std::FILE* file);

}  // namespace huehost

#endif
