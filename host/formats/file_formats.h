// What every reader and writer of huehost knows of the files: the PNG
// signature, big-endian words, and how a PNG or a JPEG is told from its
// first bytes.
#ifndef HUEH_HOST_FILE_FORMATS_H
#define HUEH_HOST_FILE_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace huehost {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

enum class FileKind { kPng, kJpeg, kNeither };

// From the first `n` bytes of a file (8 are enough).
inline FileKind KindOf(const uint8_t* head, std::size_t n) {
  if (n >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) return FileKind::kPng;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileKind::kJpeg;
  return FileKind::kNeither;
}

// The one line for a file that is neither, on every platform.
inline std::string NeitherPngNorJpeg(const std::string& path) { return path + ": not a PNG or JPEG file"; }

// Metadata is inflated under these limits, as libpng's is (its default is
// 8 MB a chunk): a chunk that inflates further is a decompression bomb
// rather than a profile or a text, and the file is refused.
constexpr std::size_t kMetadataChunkLimit = std::size_t{16} << 20;
constexpr std::size_t kMetadataLimit = std::size_t{64} << 20;  // all the chunks of a file

inline std::string MetadataPastLimit(const std::string& path, const std::string& chunk_type) {
  return path + ": refused: its " + chunk_type + " chunk inflates to more than " +
         std::to_string(kMetadataChunkLimit >> 20) + " MiB, huehost's limit for a metadata chunk (" +
         std::to_string(kMetadataLimit >> 20) + " MiB for all)";
}

// An ICC profile whose header gives CMYK as its colour space: it does not
// describe the RGB rows that a CMYK JPEG is converted to.
inline bool IsCmykProfile(const std::vector<uint8_t>& profile) {
  return profile.size() >= 20 && std::memcmp(profile.data() + 16, "CMYK", 4) == 0;
}

}  // namespace huehost

#endif
