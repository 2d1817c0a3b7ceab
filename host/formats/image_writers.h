// The output formats: PNG, and JPEG for images without alpha, chosen by the
// output's name or by --format, and what each can hold.
#ifndef HUEH_HOST_IMAGE_WRITERS_H
#define HUEH_HOST_IMAGE_WRITERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/image_io.h"

namespace huehost {

// The quality a JPEG gets without --quality.
constexpr int kDefaultJpegQuality = 92;

// The zlib level a PNG gets without --compression: on photographs decoded
// from JPEG, level 1 deflates two to three times as fast as 6, for files
// from 3 % smaller to 7 % larger (the README's table).
constexpr int kDefaultPngCompression = 1;

// The most memory the JPEG writer gives an image's DCT coefficients, which
// it holds whole to make Huffman tables for the image (3 to 8 % smaller on
// photographs than JPEG's standard ones): 89 megapixels with whole chroma,
// 178 at 4:2:0, 268 grey.
constexpr uint64_t kJpegTablesMemory = uint64_t{512} << 20;

// Whether `path` ends in ".jpg" or ".jpeg", in any case.
bool IsJpegName(const std::string& path);

// Whether the output `path` is JPEG (else PNG): by `options.format`, else by its name.
inline bool WritesJpeg(const std::string& path, const WriteOptions& options) {
  return options.format == OutputFormat::kJpeg || (options.format == OutputFormat::kByName && IsJpegName(path));
}

// Refuses (HostError) an output that no writer takes: a name not .png, .jpg
// or .jpeg without --format (standard output aside), or an image with alpha
// (`alpha`) into a JPEG. The command line asks before any input is read,
// CreateWriter again once the image is known.
void CheckOutput(const std::string& path, bool alpha, const WriteOptions& options);

// A PNG of 8 bits per channel. `metadata` is written before the image data,
// except its texts marked after_image, which Finish writes.
std::unique_ptr<ImageWriter> CreatePng(const std::string& path, const ImageFormat& format,
                                       const ImageMetadata& metadata, const WriteOptions& options);

// A baseline JPEG of a grey or colour image (HostError for one with alpha,
// or over JPEG's 65,500 pixels a side), streamed a few rows at a time: grey
// as one component, colour as YCbCr, its chroma sampled as ChromaSamplingFor
// says. It carries the ICC profile (APP2 markers), the Exif block (APP1) and
// the density (JFIF).
std::unique_ptr<ImageWriter> CreateJpeg(const std::string& path, const ImageFormat& format,
                                        const ImageMetadata& metadata, const WriteOptions& options);

// Empty when CreateJpeg makes Huffman tables for the image; else why it
// writes JPEG's standard ones instead (the coefficients it would hold are
// more than kJpegTablesMemory), for a note. `quality` as WriteOptions has
// it. Always empty on Windows, whose encoder chooses its tables itself.
std::string JpegStandardTablesReason(const ImageFormat& format, const ImageMetadata& metadata, int quality);

// CreatePng or CreateJpeg, as the name or --format says, once CheckOutput
// allows it.
std::unique_ptr<ImageWriter> CreateWriter(const std::string& path, const ImageFormat& format,
                                          const ImageMetadata& metadata, const WriteOptions& options);

// The note for what the output at `path` leaves out of `source`'s
// `metadata` (a JPEG has no room for PNG texts, say): "x.png has 2 texts,
// which out.jpg leaves out, as JPEG cannot hold them"; empty when nothing.
std::string LeftOutNote(const std::string& source, const std::string& path, const ImageMetadata& metadata,
                        const WriteOptions& options);

// ---- What the JPEG writers share ----

// The luma sampling factors against the chroma, as ImageMagick chooses them:
// a JPEG base's own, else 1x1 (whole chroma) from quality 90 up and 2x2
// below.
using ChromaSampling = ImageMetadata::Sampling;
ChromaSampling ChromaSamplingFor(const ImageMetadata& metadata, int quality);

// The bytes of DCT coefficients of an image of `format` sampled so: its
// blocks, whole MCUs of them, at 128 bytes a block.
uint64_t JpegCoefficientBytes(const ImageFormat& format, const ChromaSampling& sampling);

// Refuses (HostError) what no JPEG writer takes: an alpha channel (as
// CheckOutput does), a side over 65,500 pixels.
void CheckJpegFormat(const std::string& path, const ImageFormat& format, const WriteOptions& options);

// The JFIF density of `metadata`: unit 0 (an aspect ratio), 1 (per inch) or
// 2 (per centimetre), 1:1 without a density.
struct JfifDensity {
  uint8_t unit = 0;
  uint16_t x = 1, y = 1;
};
JfifDensity JfifDensityOf(const ImageMetadata& metadata);

// The JFIF APP0 segment for `density`, marker and length included.
std::vector<uint8_t> JfifSegment(const JfifDensity& density);

// The APP1 (Exif) and APP2 (ICC profile, split across as many markers as it
// needs) segments for `metadata`, marker and length included, in file order.
std::vector<uint8_t> MetadataSegments(const ImageMetadata& metadata);

// The parts of `metadata` a JPEG cannot hold, each a phrase for a note
// (texts, the PNG colour chunks without a profile, an Exif block over 64 KB).
std::vector<std::string> LeftOutOfJpeg(const ImageMetadata& metadata);

}  // namespace huehost

#endif
