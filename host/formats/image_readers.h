// The input formats: a PNG or a JPEG, told apart by its first bytes.
#ifndef HUEH_HOST_IMAGE_READERS_H
#define HUEH_HOST_IMAGE_READERS_H

#include <cstdio>
#include <memory>
#include <string>

#include "pipeline/image_io.h"

namespace huehost {

// Opens a PNG or a JPEG, told apart by their first bytes (not by the name).
// `path` is UTF-8 on every platform. Throws HostError when the file cannot
// be read or is neither.
std::unique_ptr<ImageReader> OpenImage(const std::string& path);

// The decoders behind OpenImage where libspng and libjpeg-turbo read the
// files. Each takes over `file`, opened at its first byte, and reads the
// header before returning; `path` names the file in messages.
std::unique_ptr<ImageReader> OpenPngReader(const std::string& path, std::FILE* file);
std::unique_ptr<ImageReader> OpenJpegReader(const std::string& path, std::FILE* file);

}  // namespace huehost

#endif
