/*
 * Converts whole PNG files to and from Image through stb. Reading loads the file into memory,
 * checks its header for a layout that can be kept as it is, decodes it and swaps red with blue.
 * Writing swaps a copy back, encodes it in memory and stores it in a temporary file; the renames
 * start once the last temporary is closed. Failures surface as HostError, after the temporaries
 * still listed are removed.
 */
#include "png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <stb_image.h>
#include <stb_image_write.h>

#include "host_error.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace huehost {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw HostError("cannot read " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error, so the stream is asked which it was before
  // fclose ends it.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw HostError("cannot read " + path);
  return bytes;
}

// The channel count a PNG's header promises, or a HostError for the kinds
// of image the plug-in cannot take as they are.
int ChannelsFromHeader(const std::string& path, const std::vector<uint8_t>& bytes) {
  // 33 bytes hold the 8-byte signature and a whole IHDR chunk: 4 of length, 4 of type, 13 of data
  // and 4 of CRC. The reads at 24 and 25 below rely on this check.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
      std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    throw HostError(path + ": not a PNG file");
  }
  // IHDR's data starts at 16 with 4 bytes each of width and height, which puts the depth at 24 and
  // the colour type at 25.
  const int depth = bytes[24];
  const int type = bytes[25];
  // Tested before the depth, so that a 4-bit palette file is reported as a palette and not as a
  // wrong depth.
  if (type == 3) throw HostError(path + ": palette PNG; convert it to 8-bit RGB or grey first");
  if (depth != 8) {
    throw HostError(path + ": " + std::to_string(depth) +
                    "-bit PNG; only 8 bits per channel are supported, convert it first");
  }
  switch (type) {
    case 0: return 1;
    case 4: return 2;
    case 2: return 3;
    case 6: return 4;
    default: throw HostError(path + ": unknown PNG colour type " + std::to_string(type));
  }
}

// Its own inverse, so reading and writing share it. With 3 channels it swaps bytes 0 and 2, then 3
// and 5; a fourth channel stays in place.
void SwapRedAndBlue(Image& image) {
  if (!image.colour()) return;
  const std::size_t step = static_cast<std::size_t>(image.channels);
  for (std::size_t i = 0; i < image.pixels.size(); i += step) std::swap(image.pixels[i], image.pixels[i + 2]);
}

// Callback for stb's encoder: context is the vector that collects the output, and each piece is
// added at its end.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Unique per process and per output of one call, beside the final file so
// that the rename stays on one file system.
std::string TemporaryName(const std::string& path, std::size_t nth) {
#if defined(_WIN32)
  const unsigned long id = GetCurrentProcessId();
#else
  const unsigned long id = static_cast<unsigned long>(getpid());
#endif
  // For "out.png", process 4321 and nth 1 this gives "out.png.4321.1.tmp".
  return path + "." + std::to_string(id) + "." + std::to_string(nth) + ".tmp";
}

// Empty on success, else the reason. Windows' rename refuses an existing
// target, so it needs the call that replaces one.
std::string ReplaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return "";
  return "error " + std::to_string(GetLastError());
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return "";
  return std::strerror(errno);
#endif
}

}  // namespace

Image ReadPng(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  const int channels = ChannelsFromHeader(path, bytes);
  int w = 0, h = 0, in_file = 0;
  // Asking for the header's channel count keeps the layout fixed; a tRNS
  // chunk would otherwise add an alpha channel that the header does not name.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &in_file, channels),
      stbi_image_free);
  if (!data) {
    const char* reason = stbi_failure_reason();
    throw HostError(path + ": cannot decode PNG (" + (reason ? reason : "damaged file") + ")");
  }
  Image image(w, h, channels);
  std::memcpy(image.pixels.data(), data.get(), image.pixels.size());
  SwapRedAndBlue(image);
  return image;
}

void WritePngs(const std::vector<PngOutput>& outputs) {
  std::vector<std::string> temporaries;
  const auto discard = [&temporaries] {
    for (const std::string& t : temporaries) std::remove(t.c_str());
  };
  for (const PngOutput& output : outputs) {
    const std::string& path = output.path;
    // A copy, since the caller's image is const and keeps its blue, green, red order.
    Image file_order = *output.image;
    SwapRedAndBlue(file_order);
    std::vector<uint8_t> encoded;
    if (!stbi_write_png_to_func(AppendBytes, &encoded, file_order.width, file_order.height, file_order.channels,
                                file_order.pixels.data(), static_cast<int>(file_order.row_bytes()))) {
      discard();
      throw HostError("cannot encode " + path);
    }
    const std::string temporary = TemporaryName(path, temporaries.size());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
      // Saved first, because the removals in discard may change errno.
      const int open_errno = errno;
      discard();
      throw HostError("cannot write " + path + ": " + std::strerror(open_errno));
    }
    // Listed only once opened, so discard leaves alone a file that could not be opened here, yet
    // before the write, so a partial file is removed.
    temporaries.push_back(temporary);
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
      // A failed write keeps the errno taken before fclose; otherwise the failure is fclose's own.
      const int failed_errno = written ? errno : write_errno;
      discard();
      throw HostError("cannot write " + path + ": " + std::strerror(failed_errno));
    }
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string failure = ReplaceFile(temporaries[i], outputs[i].path);
    if (!failure.empty()) {
      // The first i temporaries have already been renamed, so their names are dropped and discard
      // removes only those from i on.
      temporaries.erase(temporaries.begin(), temporaries.begin() + static_cast<std::ptrdiff_t>(i));
      discard();
      throw HostError("cannot write " + outputs[i].path + ": " + failure);
    }
  }
}

void WritePng(const std::string& path, const Image& image) { WritePngs({{path, &image}}); }

}  // namespace huehost
