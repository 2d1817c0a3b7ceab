// Small image fixtures made by the tests themselves: PNG of every colour
// type, bit depth and interlace through libpng, JPEG through libjpeg.
#ifndef HUEH_HOST_TESTS_FIXTURES_H
#define HUEH_HOST_TESTS_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace huehost_test {

// Pixels in the file's order, 8 bits: grey(, alpha) or red, green, blue(, alpha).
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// Pure colours, near-greys, greys and seeded noise, so that chromatic and
// achromatic pixels and every hue sector show up in a few rows.
Picture MakePicture(int width, int height, int channels, uint32_t seed);

// A made-up but well-formed ICC profile of `size` bytes (at least 376) for
// "RGB " or "GRAY" data.
std::vector<uint8_t> TinyIccProfile(const char* colour_space, uint32_t size = 376);

// An 8-bit PNG of the picture's channels; false on failure.
bool WritePng(const std::string& path, const Picture& picture);

// A kind of PNG file: libpng's colour type (0 grey, 2 RGB, 3 palette,
// 4 grey+alpha, 6 RGBA), bit depth, Adam7 or not, and a tRNS chunk.
struct PngKind {
  const char* name;
  int colour_type;
  int bit_depth;
  bool interlaced;
  bool trns;
};

// Every colour type at every bit depth it allows, some interlaced, and tRNS
// where it may stand.
const std::vector<PngKind>& AllPngKinds();

// Writes a PNG of that kind with seeded samples and returns the 8-bit
// picture huehost must read from it: low bit depths scaled to 0..255, the
// high byte of 16-bit samples, palettes looked up, tRNS as an alpha channel.
// An empty picture on failure.
Picture WritePngOfKind(const std::string& path, const PngKind& kind, int width, int height, uint32_t seed);

// Metadata that huehost carries from the base to the output.
struct PngText {
  int compression;  // libpng's: -1 tEXt, 0 zTXt, 1 iTXt, 2 compressed iTXt
  std::string keyword, text, language, translated_keyword;
  bool operator==(const PngText& o) const {
    return compression == o.compression && keyword == o.keyword && text == o.text && language == o.language &&
           translated_keyword == o.translated_keyword;
  }
};
struct PngMetadata {
  std::string icc_name;
  std::vector<uint8_t> icc_profile;
  bool have_phys = false;
  uint32_t phys_x = 0, phys_y = 0;
  int phys_unit = 0;
  std::vector<PngText> texts;        // before the image data
  std::vector<PngText> texts_after;  // after it
  std::vector<uint8_t> exif;
  int srgb_intent = -1;            // none
  uint32_t gamma = 0;              // gAMA times 100000; 0: none
  std::vector<uint32_t> chromaticities;  // cHRM times 100000, white x, y, red, green, blue; or none
};
bool WritePngWithMetadata(const std::string& path, const Picture& picture, const PngMetadata& metadata);
// What a PNG holds (texts before and after the image apart); false on failure.
bool ReadPngMetadata(const std::string& path, PngMetadata& metadata);

// An 8-bit PNG decoded with the channels its file holds; an empty picture
// on failure.
Picture ReadPng(const std::string& path);

// A baseline or progressive JPEG of a grey or RGB picture (or of four
// channels as CMYK), with an ICC profile and a density in dots per inch if
// given.
bool WriteJpeg(const std::string& path, const Picture& picture, bool progressive,
               const std::vector<uint8_t>& icc_profile = {}, int dots_per_inch = 0);
// That JPEG as bytes; empty on failure.
std::vector<uint8_t> JpegOf(const Picture& picture, bool progressive, const std::vector<uint8_t>& icc_profile = {},
                            int dots_per_inch = 0);
// A JPEG as the same library decodes it, with its markers; all empty when
// libjpeg refuses the file or warns about it.
struct JpegFile {
  Picture picture;  // grey or RGB, as libjpeg decodes it
  int components = 0;
  int luma_sampling = 0;  // the first component's factors, as 10 * h + v
  std::vector<uint8_t> icc_profile;
  int icc_markers = 0;
  std::vector<uint8_t> exif;
  int density_unit = -1;  // none: no JFIF marker
  int x_density = 0, y_density = 0;
};
JpegFile ReadJpegFile(const std::string& path);
// Its picture alone: grey or RGB.
Picture ReadJpeg(const std::string& path);

// A valid file's bytes spoilt in the ways a disk or a transfer spoils them.
enum class Damage {
  kFlippedImageByte,   // one byte of IDAT data changed
  kRecomputedCrcZlib,  // the zlib checksum wrong, the chunk CRCs made to match
  kTruncated,          // cut in the middle of the image data
  kNoIend,             // everything but the IEND chunk
  kIendCrc,            // IEND with a wrong CRC
  kAncillaryCrc,       // a tEXt chunk with a wrong CRC before the image data
};
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& png, Damage damage);

// Files made byte by byte, for what no library writes.
using Bytes = std::vector<uint8_t>;
// A chunk with its length and CRC.
Bytes PngChunk(const char* type, const Bytes& data);
// A zlib stream of `zeros` zero bytes, or of `data` when given.
Bytes ZlibOf(std::size_t zeros, const Bytes& data = {});
// A PNG of the given header whose chunks between IHDR and IEND are `body`.
Bytes RawPng(uint32_t width, uint32_t height, int depth, int colour_type, bool interlaced, const Bytes& body);
Bytes Joined(std::initializer_list<Bytes> parts);

// Hostile files, and the valid 8x4 RGB one some of them are made from.
Bytes SmallRgbPng();
Bytes PaletteIndexPastPlte();                   // 8x4, two colours, one pixel of index 5
Bytes CutInsideIendCrc(std::size_t missing);    // SmallRgbPng without its last bytes
Bytes HugeInterlaced(uint32_t n);               // n x n Adam7 RGB with 64 bytes of image data
Bytes MetadataBomb(const char* type, std::size_t zeros);  // iCCP, zTXt or iTXt inflating to `zeros`
Bytes RowPast4GiB();                            // one RGB row of 1431655766 pixels
// 8-bit rows of that size and colour type with 64 bytes of image data.
Bytes WideRows(uint32_t width, uint32_t height, int colour_type, bool interlaced);
Bytes HugeJpegFrame(bool progressive);          // a 16x16 JPEG's data under a 65500x65500 frame

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

}  // namespace huehost_test

#endif
