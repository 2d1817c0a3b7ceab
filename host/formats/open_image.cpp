// OpenImage where libspng and libjpeg-turbo read the files.
#include <cerrno>
#include <cstring>

#include "formats/file_formats.h"
#include "files/file_names.h"
#include "host_error.h"
#include "pipeline/image_io.h"
#include "formats/image_readers.h"

namespace huehost {

std::unique_ptr<ImageReader> OpenImage(const std::string& path) {
  std::FILE* file = OpenFile(path, "rb");
  if (!file) throw HostError("cannot read " + path + ": " + std::strerror(errno));
  uint8_t head[8] = {};
  const FileKind kind = KindOf(head, std::fread(head, 1, sizeof head, file));
  if (std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    throw HostError("cannot read " + path);
  }
  if (kind == FileKind::kPng) return OpenPngReader(path, file);
  if (kind == FileKind::kJpeg) return OpenJpegReader(path, file);
  std::fclose(file);
  throw HostError(NeitherPngNorJpeg(path));
}

}  // namespace huehost
