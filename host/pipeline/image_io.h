// Images stream through huehost a band of rows at a time: a reader decodes
// the next rows of a file, a writer encodes them, so that memory holds a few
// bands whatever the image's height. Rows are in the plug-in's byte order:
// blue, green, red (, alpha) for colour, grey (, alpha) for grey.
#ifndef HUEH_HOST_IMAGE_IO_H
#define HUEH_HOST_IMAGE_IO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/image.h"

namespace huehost {

// A text entry of a PNG (tEXt, zTXt or iTXt), decoded.
struct TextEntry {
  enum class Kind { kText, kCompressedText, kInternationalText };
  Kind kind = Kind::kText;
  std::string keyword;             // Latin-1, 1 to 79 bytes
  std::string text;                // Latin-1 for tEXt and zTXt, UTF-8 for iTXt
  bool compressed = false;         // iTXt only: whether its text was compressed
  std::string language;            // iTXt only
  std::string translated_keyword;  // iTXt only, UTF-8
  bool after_image = false;        // found after the image data
};

// What a reader found besides the pixels, for the writer to carry over.
// Empty members were absent from the file.
struct ImageMetadata {
  std::string icc_name;               // iCCP profile name
  std::vector<uint8_t> icc_profile;   // the profile itself, uncompressed
  std::optional<uint8_t> srgb_intent;             // sRGB
  std::optional<uint32_t> gamma;                  // gAMA, times 100000
  std::optional<std::array<uint32_t, 8>> chromaticities;  // cHRM: white x, y, red x, y, green, blue; times 100000
  struct Density {
    uint32_t x = 0, y = 0;
    bool per_metre = false;  // pHYs unit: metres, else only the aspect ratio
  };
  std::optional<Density> density;     // pHYs
  std::vector<TextEntry> texts;       // in file order
  std::vector<uint8_t> exif;          // eXIf body (TIFF header onwards)
  // A YCbCr JPEG's luma sampling factors against its chroma (2, 2 for
  // 4:2:0), which a JPEG output keeps: finer chroma than the file had
  // would cost bytes and hold nothing.
  struct Sampling {
    uint8_t h = 1, v = 1;
  };
  std::optional<Sampling> jpeg_sampling;
};

class ImageReader {
 public:
  virtual ~ImageReader() = default;

  const ImageFormat& format() const { return format_; }
  // Complete once Finish has returned; what precedes the image data is there
  // from the start.
  const ImageMetadata& metadata() const { return metadata_; }
  // The file had 16 bits per channel, of which only the high byte is kept.
  bool reduced_from_16_bits() const { return reduced_from_16_bits_; }
  // The file's colour profile describes CMYK, not the RGB rows handed out,
  // and was left out of metadata().
  bool dropped_cmyk_profile() const { return dropped_cmyk_profile_; }

  // Decodes the next `count` rows into `rows`, row k at rows + k * stride.
  // Throws HostError ("<path>: damaged: <fault>", "<path>: truncated", ...).
  virtual void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) = 0;
  // After the last row: reads the rest of the file and checks it (every CRC
  // through IEND for PNG), so that a damaged tail fails too.
  virtual void Finish() = 0;

 protected:
  ImageFormat format_;
  ImageMetadata metadata_;
  bool reduced_from_16_bits_ = false;
  bool dropped_cmyk_profile_ = false;
};

class ThreadPool;

// An output's format: as its name says, or as --format names it.
enum class OutputFormat { kByName, kPng, kJpeg };

struct WriteOptions {
  int compression = -1;  // zlib level 0 to 9; -1: the default
  unsigned threads = 1;  // for encoding
  int quality = -1;      // JPEG quality 1 to 100; -1: the default
  // The pool that encodes, which outlives the writer; null: the writer's
  // own, of `threads` threads.
  ThreadPool* pool = nullptr;
  OutputFormat format = OutputFormat::kByName;
  bool force = false;  // replaces a read-only output
};

// A PNG or JPEG written under a temporary name beside its path and renamed over it
// only on Commit; destroyed uncommitted, it leaves nothing behind. An output
// that is a symbolic link replaces the file the link points to, and an
// existing output keeps its file mode.
class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // Encodes the next `count` rows, laid out as ImageReader::ReadRows gives
  // them. The rows may be reused as soon as this returns.
  virtual void WriteRows(const uint8_t* rows, std::size_t stride, uint32_t count) = 0;
  // After the last row: writes what follows the image (the texts of
  // `trailing` found after the image data) and closes the temporary file.
  virtual void Finish(const ImageMetadata& trailing) = 0;
  // Renames the finished file over its path.
  virtual void Commit() = 0;
};

}  // namespace huehost

#endif
