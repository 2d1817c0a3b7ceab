/*
 * Checks the TIFF header, then scans the first directory's 12-byte entries for the orientation tag
 * and answers 0 wherever the block doesn't hold together.
 */
#include "formats/exif.h"

namespace huehost {

int ExifOrientation(const std::vector<uint8_t>& tiff) {
  if (tiff.size() < 8) return 0;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
  // Both readers follow the block's own byte order: bytes 01 12 are 0x0112 under MM, but 0x1201
  // under II.
  const auto word16 = [&](std::size_t at) {
    return big ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at];
  };
  const auto word32 = [&](std::size_t at) {
    return static_cast<uint32_t>(word16(big ? at : at + 2)) << 16 | static_cast<uint32_t>(word16(big ? at + 2 : at));
  };
  if (word16(2) != 42) return 0;
  const std::size_t directory = word32(4);
  if (directory > tiff.size() - 2) return 0;
  const std::size_t entries = static_cast<std::size_t>(word16(directory));
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = directory + 2 + 12 * i;
    if (at > tiff.size() - 12) return 0;
    constexpr int kOrientation = 0x0112, kShort = 3;
    if (word16(at) != kOrientation) continue;
    if (word16(at + 2) != kShort || word32(at + 4) != 1) return 0;
    // A single short sits in the first two bytes of the entry's four-byte value field, in either
    // byte order.
    const int value = word16(at + 8);
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

}  // namespace huehost
