// The image readers' fuzz target: any bytes as a file through OpenImage,
// every row read in bands, then Finish and the metadata. A reader may
// refuse a file only with a HostError; anything else (a crash, a sanitizer
// report, another exception, memory past libFuzzer's limit) is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_error.h"
#include "formats/image_readers.h"

namespace {

// The input as a file that the readers open by name: a memory file, so
// that no run leaves anything on disk.
const std::string& InputPath(int& fd) {
  static int file = -1;
  static const std::string path = [] {
    file = memfd_create("hueh_reader_fuzz", 0);
    if (file < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    return "/proc/self/fd/" + std::to_string(file);
  }();
  fd = file;
  return path;
}

// Rows wider than this are left unread: the harness's own band would be
// the allocation then, not the reader's.
constexpr std::size_t kMaxBandBytes = std::size_t{32} << 20;

unsigned Touch(const huehost::ImageMetadata& m) {
  unsigned sum = 0;
  for (uint8_t b : m.icc_profile) sum += b;
  for (uint8_t b : m.exif) sum += b;
  for (const huehost::TextEntry& t : m.texts) sum += static_cast<unsigned>(t.keyword.size() + t.text.size());
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = InputPath(fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  try {
    const std::unique_ptr<huehost::ImageReader> reader = huehost::OpenImage(path);
    const huehost::ImageFormat& f = reader->format();
    if (f.width == 0 || f.height == 0 || f.channels < 1 || f.channels > 4) std::abort();
    volatile unsigned sink = Touch(reader->metadata());
    const uint32_t band = 3;
    if (f.row_bytes() * band > kMaxBandBytes) return 0;
    std::vector<uint8_t> rows(f.row_bytes() * band);
    for (uint32_t y = 0; y < f.height; y += band) {
      const uint32_t count = f.height - y < band ? f.height - y : band;
      reader->ReadRows(rows.data(), f.row_bytes(), count);
      sink = sink + rows[0] + rows[rows.size() - 1];
    }
    reader->Finish();
    sink = sink + Touch(reader->metadata());
  } catch (const huehost::HostError&) {
    // Refused with a message: what a hostile file should get.
  }
  return 0;
}
