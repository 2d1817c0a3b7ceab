// OpenImage where libspng and libjpeg-turbo read the files.
#include <cerrno>
#include <cstring>

#include "file_names.h"
#include "host_error.h"
#include "image_io.h"
#include "image_readers.h"

namespace huehost {

// Chooses the reader by the file's leading bytes, whatever its name. The stream is rewound and
// handed to the PNG or JPEG reader; on a read error or an unknown format it is closed here before
// the throw.
std::unique_ptr<ImageReader> OpenImage(const std::string& path) {
  std::FILE* file = OpenFile(path, "rb");
  if (!file) throw HostError("cannot read " + path + ": " + std::strerror(errno));
  unsigned char magic[8] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = got == sizeof magic && std::memcmp(magic, kPng, sizeof kPng) == 0;
  const bool jpeg = got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
  // A file under 8 bytes sets end-of-file, not the error flag, so a 3-byte JPEG start still gets
  // through.
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    throw HostError("cannot read " + path);
  }
  if (png) return OpenPngReader(path, file);
  if (jpeg) return OpenJpegReader(path, file);
  std::fclose(file);
  throw HostError(path + ": neither a PNG nor a JPEG file");
}

}  // namespace huehost
