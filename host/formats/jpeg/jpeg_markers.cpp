// What both JPEG writers (libjpeg-turbo's, WIC's) share: what a JPEG can
// hold, the chroma sampling, and the parts of the file that huehost builds
// itself, the JFIF density and the metadata markers.
#include <algorithm>
#include <cstring>

#include "host_error.h"
#include "formats/image_writers.h"

namespace huehost {

namespace {

constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp2 = 0xE2;
// A marker segment's length field counts itself: 65,533 bytes of data at most.
constexpr std::size_t kMaxSegmentData = 65533;
constexpr char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The closing zero is part of the identifier. With the two counting bytes after it, 65,533 - 12 -
// 2 = 65,519 bytes of profile fit in a segment.
constexpr char kIccHeader[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// The ICC header and the chunk's number and count of chunks.
constexpr std::size_t kIccChunkData = kMaxSegmentData - sizeof kIccHeader - 2;

// Appends one marker segment to `out`, its data in two pieces so that a header need not be joined
// to its payload first. The length is cut to 16 bits without a check, so callers must keep head
// and data within kMaxSegmentData together.
void PutSegment(std::vector<uint8_t>& out, uint8_t marker, const uint8_t* head, std::size_t head_size,
                const uint8_t* data, std::size_t size) {
  // Counts its own two bytes but not the marker's two, hence the further 2 in the resize: the
  // 14-byte JFIF body gives length 16 and 18 bytes in all.
  const std::size_t length = 2 + head_size + size;
  const std::size_t at = out.size();
  out.resize(at + 2 + length);
  uint8_t* p = out.data() + at;
  p[0] = 0xFF;
  p[1] = marker;
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
  std::memcpy(p + 4, head, head_size);
  // JfifSegment passes a null `data` with size 0, which memcpy must not be given.
  if (size > 0) std::memcpy(p + 4 + head_size, data, size);
}

// Exif has no splitting here, so the block must fit one segment: 65,533 - 6 = 65,527 bytes at
// most.
bool ExifFits(const ImageMetadata& m) { return m.exif.size() <= kMaxSegmentData - sizeof kExifHeader; }

// The ICC profile chunks are numbered in one byte.
bool IccFits(const ImageMetadata& m) { return m.icc_profile.size() <= 255 * kIccChunkData; }

}  // namespace

void CheckJpegFormat(const std::string& path, const ImageFormat& format, const WriteOptions& options) {
  CheckOutput(path, format.has_alpha(), options);
  if (format.width == 0 || format.height == 0 || format.width > 65500 || format.height > 65500 ||
      (format.channels != 1 && format.channels != 3)) {
    throw HostError("cannot write " + path + ": no JPEG can hold a " + std::to_string(format.width) + "x" +
                    std::to_string(format.height) + " image (at most 65500 pixels a side)");
  }
}

// The sum counts h * v luma blocks and one for each of the two chroma components: 4x2 gives 10 and
// is kept, 3x3 gives 11 and falls through to the choice by quality.
ChromaSampling ChromaSamplingFor(const ImageMetadata& m, int quality) {
  // At most 10 blocks a block row, as JPEG allows.
  if (m.jpeg_sampling && m.jpeg_sampling->h >= 1 && m.jpeg_sampling->h <= 4 && m.jpeg_sampling->v >= 1 &&
      m.jpeg_sampling->v <= 4 && m.jpeg_sampling->h * m.jpeg_sampling->v + 2 <= 10) {
    return *m.jpeg_sampling;
  }
  constexpr int kFullChromaQuality = 90;
  return quality >= kFullChromaQuality ? ChromaSampling{1, 1} : ChromaSampling{2, 2};
}

// Partial MCUs at the right and bottom edges count whole. A 100x50 colour image at 2x2 has 7 * 4 =
// 28 MCUs of 6 blocks, so 168 blocks or 21,504 bytes. Grey ignores the sampling and has one block
// per MCU.
uint64_t JpegCoefficientBytes(const ImageFormat& format, const ChromaSampling& sampling) {
  const uint64_t h = format.channels == 1 ? 1 : sampling.h, v = format.channels == 1 ? 1 : sampling.v;
  const uint64_t mcus = (format.width + 8 * h - 1) / (8 * h) * ((format.height + 8 * v - 1) / (8 * v));
  const uint64_t blocks = format.channels == 1 ? mcus : mcus * (h * v + 2);
  return blocks * 64 * 2;
}

JfifDensity JfifDensityOf(const ImageMetadata& m) {
  JfifDensity d;
  // A zero on either axis counts as no density and leaves the 1:1 default.
  if (!m.density || m.density->x == 0 || m.density->y == 0) return d;
  const uint32_t x = m.density->x, y = m.density->y;
  if (!m.density->per_metre) {
    // An aspect ratio, brought into 16 bits.
    uint32_t a = x, b = y;
    // Both sides are halved together, so the ratio holds but for rounding: 100000:50000 becomes
    // 50000:25000.
    while (a > 65535 || b > 65535) {
      a = (a + 1) / 2;
      b = (b + 1) / 2;
    }
    d.x = static_cast<uint16_t>(std::max<uint32_t>(a, 1));
    d.y = static_cast<uint16_t>(std::max<uint32_t>(b, 1));
    return d;
  }
  // Per inch when that gives the same pixels per metre back (72 dpi is
  // 2835 per metre), else per centimetre, rounded.
  const uint32_t x_inch = static_cast<uint32_t>((x * 254ull + 5000) / 10000);
  // An inch is 0.0254 m, so 2835 per metre gives 725090 / 10000 = 72, and per_metre(72) gives 2835
  // back.
  const uint32_t y_inch = static_cast<uint32_t>((y * 254ull + 5000) / 10000);
  const auto per_metre = [](uint32_t inch) { return (inch * 10000ull + 127) / 254; };
  // The two axes share one unit, so both must survive the round trip. 3000 per metre becomes 76
  // per inch, which gives back 2992, so it is stored as 30 per centimetre instead.
  if (x_inch > 0 && y_inch > 0 && x_inch <= 65535 && y_inch <= 65535 && per_metre(x_inch) == x &&
      per_metre(y_inch) == y) {
    d.unit = 1;
    d.x = static_cast<uint16_t>(x_inch);
    d.y = static_cast<uint16_t>(y_inch);
    return d;
  }
  // Below 50 per metre the rounding gives 0, which is raised to 1; the upper bound is what the
  // 16-bit field holds.
  const uint32_t x_cm = std::min<uint32_t>(std::max<uint32_t>((x + 50) / 100, 1), 65535);
  const uint32_t y_cm = std::min<uint32_t>(std::max<uint32_t>((y + 50) / 100, 1), 65535);
  d.unit = 2;
  d.x = static_cast<uint16_t>(x_cm);
  d.y = static_cast<uint16_t>(y_cm);
  return d;
}

std::vector<uint8_t> JfifSegment(const JfifDensity& d) {
  // The identifier with its zero, version 1.1, the unit, then both densities with the high byte
  // first.
  const uint8_t body[] = {'J', 'F', 'I', 'F', 0, 1, 1, d.unit, static_cast<uint8_t>(d.x >> 8),
                          static_cast<uint8_t>(d.x), static_cast<uint8_t>(d.y >> 8), static_cast<uint8_t>(d.y),
                          0, 0};  // no thumbnail
  std::vector<uint8_t> out;
  PutSegment(out, kApp0, body, sizeof body, nullptr, 0);
  return out;
}

// A block too large for its markers is skipped here without an error; LeftOutOfJpeg uses the same
// two tests to report it, so the two functions must change together.
std::vector<uint8_t> MetadataSegments(const ImageMetadata& m) {
  std::vector<uint8_t> out;
  if (!m.exif.empty() && ExifFits(m)) {
    PutSegment(out, kApp1, reinterpret_cast<const uint8_t*>(kExifHeader), sizeof kExifHeader, m.exif.data(),
               m.exif.size());
  }
  if (!m.icc_profile.empty() && IccFits(m)) {
    // Rounded up: a 100,000-byte profile takes two chunks, of 65,519 and 34,481 bytes.
    const std::size_t chunks = (m.icc_profile.size() + kIccChunkData - 1) / kIccChunkData;
    for (std::size_t i = 0; i < chunks; ++i) {
      uint8_t head[sizeof kIccHeader + 2];
      std::memcpy(head, kIccHeader, sizeof kIccHeader);
      // Chunk numbers start at 1. IccFits has held the count to 255, so neither cast loses
      // anything.
      head[sizeof kIccHeader] = static_cast<uint8_t>(i + 1);
      head[sizeof kIccHeader + 1] = static_cast<uint8_t>(chunks);
      const std::size_t at = i * kIccChunkData;
      PutSegment(out, kApp2, head, sizeof head, m.icc_profile.data() + at,
                 std::min(kIccChunkData, m.icc_profile.size() - at));
    }
  }
  return out;
}

std::vector<std::string> LeftOutOfJpeg(const ImageMetadata& m) {
  std::vector<std::string> left;
  if (!m.texts.empty()) left.push_back(std::to_string(m.texts.size()) + (m.texts.size() == 1 ? " text" : " texts"));
  // These chunks are mentioned only when there is no ICC profile to describe the colours.
  if (m.icc_profile.empty() && (m.gamma || m.chromaticities)) left.push_back("the gAMA and cHRM colour chunks");
  if (!m.exif.empty() && !ExifFits(m)) left.push_back("an Exif block of " + std::to_string(m.exif.size()) + " bytes");
  if (!m.icc_profile.empty() && !IccFits(m)) {
    left.push_back("an ICC profile of " + std::to_string(m.icc_profile.size()) + " bytes");
  }
  return left;
}

}  // namespace huehost
