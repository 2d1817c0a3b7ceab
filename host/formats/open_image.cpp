// OpenImage where libspng and libjpeg-turbo read the files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/file_formats.h"
#include "files/file_names.h"
#include "host_error.h"
#include "pipeline/image_io.h"
#include "formats/image_readers.h"

namespace huehost {

namespace {

// A pipe cannot go back to its first bytes once they are read to tell PNG
// from JPEG: this stream gives them again, then reads on. Both decoders read
// forwards only, so a pipe streams as a file does.
struct Replay {
  int fd;
  uint8_t head[8];
  std::size_t size, at;
};

ssize_t ReplayRead(void* cookie, char* out, std::size_t size) {
  auto* r = static_cast<Replay*>(cookie);
  if (r->at < r->size) {
    const std::size_t n = std::min(size, r->size - r->at);
    std::memcpy(out, r->head + r->at, n);
    r->at += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    const ssize_t n = read(r->fd, out, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int ReplayClose(void* cookie) {
  auto* r = static_cast<Replay*>(cookie);
  const int result = close(r->fd);
  delete r;
  return result;
}

// Takes over `fd`, whose first `size` bytes were `head`.
std::FILE* Replaying(int fd, const uint8_t* head, std::size_t size) {
  auto* r = new Replay{fd, {}, size, 0};
  std::memcpy(r->head, head, size);
  const cookie_io_functions_t io = {ReplayRead, nullptr, nullptr, ReplayClose};
  std::FILE* file = fopencookie(r, "rb", io);
  if (!file) ReplayClose(r);
  return file;
}

}  // namespace

std::unique_ptr<ImageReader> OpenImage(const std::string& path) {
  const std::string name = InputName(path);
  const int fd = IsStandardStream(path) ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                        : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot read " + name + ": " + std::strerror(errno));
  // A file read from its start can seek back; a pipe, or standard input
  // part-read, gives its bytes once.
  const bool seekable = lseek(fd, 0, SEEK_CUR) == 0;
  uint8_t head[8] = {};
  std::size_t n = 0;
  while (n < sizeof head) {
    const ssize_t got = read(fd, head + n, sizeof head - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int failed = errno;
      close(fd);
      throw HostError("cannot read " + name + ": " + std::strerror(failed));
    }
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  const FileKind kind = KindOf(head, n);
  if (kind == FileKind::kNeither) {
    close(fd);
    throw HostError(NeitherPngNorJpeg(name));
  }
  std::FILE* file = nullptr;
  if (seekable && lseek(fd, 0, SEEK_SET) == 0) {
    file = fdopen(fd, "rb");
  } else {
    file = Replaying(fd, head, n);
    if (!file) throw HostError(name + ": does not fit in memory");
  }
  if (!file) {
    close(fd);
    throw HostError("cannot read " + name + ": " + std::strerror(errno));
  }
  if (kind == FileKind::kPng) return OpenPngReader(name, file);
  return OpenJpegReader(name, file);
}

}  // namespace huehost
