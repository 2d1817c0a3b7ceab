#include "fixtures.h"

#include <cstdio>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

namespace huehost_test {

namespace {

uint32_t Crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) blocks: enough for a tiny fixture.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(z, (b << 16) | a);
  return z;
}

bool WriteRawPng(const std::string& path, int width, int height, int depth, int colour_type,
                 std::size_t row_bytes, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour_type), 0, 0, 0});
  PutChunk(png, "IHDR", header);
  if (!palette.empty()) PutChunk(png, "PLTE", palette);
  std::vector<uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (std::size_t i = 0; i < row_bytes; ++i) raw.push_back(static_cast<uint8_t>(y * 31 + i * 7));
  }
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return WriteBytes(path, png);
}

}  // namespace

Picture MakePicture(int width, int height, int channels, uint32_t seed) {
  static const uint8_t kColours[][3] = {
      {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {204, 102, 51}, {128, 128, 128}, {0, 0, 0},
      {255, 255, 255}, {1, 0, 0},   {30, 20, 10},  {130, 32, 68},  {1, 221, 199},   {77, 77, 78},
      {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {10, 10, 10},
  };
  constexpr int kFixed = sizeof kColours / sizeof kColours[0];
  Picture p{width, height, channels, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 3);
  };
  for (int i = 0; i < width * height; ++i) {
    uint8_t* px = p.pixels.data() + static_cast<std::size_t>(i) * channels;
    const int pick = (i + static_cast<int>(seed)) % (2 * kFixed);
    uint8_t rgb[3] = {next(), next(), next()};
    if (pick < kFixed) std::memcpy(rgb, kColours[pick], 3);
    if (channels >= 3) {
      std::memcpy(px, rgb, 3);
    } else {
      px[0] = rgb[i % 3];
    }
    if (channels == 2 || channels == 4) px[channels - 1] = next();
  }
  return p;
}

bool WritePng(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> encoded;
  const auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  if (!stbi_write_png_to_func(append, &encoded, picture.width, picture.height, picture.channels,
                              picture.pixels.data(), picture.width * picture.channels)) {
    return false;
  }
  return WriteBytes(path, encoded);
}

bool Write16BitPng(const std::string& path, int width, int height) {
  return WriteRawPng(path, width, height, 16, 2, static_cast<std::size_t>(width) * 6, {});
}

bool WritePalettePng(const std::string& path, int width, int height) {
  std::vector<uint8_t> palette;
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
  return WriteRawPng(path, width, height, 8, 3, static_cast<std::size_t>(width), palette);
}

Picture ReadPng(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  Picture p;
  int w, h, c;
  if (bytes.empty() || !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c)) return p;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &c, c);
  if (!data) return p;
  p.width = w;
  p.height = h;
  p.channels = c;
  p.pixels.assign(data, data + static_cast<std::size_t>(w) * h * c);
  stbi_image_free(data);
  return p;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

}  // namespace huehost_test
