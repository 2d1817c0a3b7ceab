/*
 * Makes image files in memory or on disk for tests and reads them back to plain pixels and
 * metadata. Pixels from a seeded generator go through libpng or libjpeg into a file, and the
 * readers turn such a file back into a Picture or a record of its metadata for comparison. A
 * second group assembles PNG chunks and zlib streams by hand, or patches bytes of a finished file,
 * to get files that the libraries would not write. Library errors come back by longjmp, so
 * functions that call libpng or libjpeg set a jump point first and report failure as false or an
 * empty result.
 */
#include "fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace huehost_test {

namespace {

// A xorshift generator: the same seed gives the same bytes on every run, so a test can rebuild the
// data it wrote.
class Noise {
 public:
  // The + 1 gives seed 0 the state 1; a xorshift state of zero would stay zero for ever.
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Seed 0 starts at state 1, which the three shifts turn into 270369; shifted right by 3 and cut
  // to a byte, that gives 4.
  uint8_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<uint8_t>(state_ >> 3);
  }

 private:
  uint32_t state_;
};

// A file as libpng writes it: rows packed as the file holds them (16-bit
// samples big-endian, low depths several to a byte).
struct PngFile {
  int width = 0, height = 0, bit_depth = 8, colour_type = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<uint8_t> raw;
  // Holds colours for palette files only; when empty, no PLTE chunk is written.
  std::vector<png_color> palette;
  // One alpha per palette entry from the first on; it may be shorter than the palette, and the
  // entries past its end are opaque.
  std::vector<uint8_t> palette_alpha;
  bool have_trns_colour = false;
  png_color_16 trns_colour{};
  // Borrowed, so it must outlive the write; null means no metadata.
  const PngMetadata* metadata = nullptr;
};

int SamplesPerPixel(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    default: return 4;
  }
}

// Rounds up to whole bytes, since a PNG row starts on a byte boundary: 5 palette pixels at 4 bits
// are 20 bits and take 3 bytes.
std::size_t RowBytes(int width, int colour_type, int depth) {
  return (static_cast<std::size_t>(width) * SamplesPerPixel(colour_type) * depth + 7) / 8;
}

// libpng's text records for a list of texts; the strings stay owned by `texts`.
std::vector<png_text> TextRecords(const std::vector<PngText>& texts) {
  std::vector<png_text> records;
  for (const PngText& t : texts) {
    png_text r{};
    r.compression = t.compression;
    r.key = const_cast<char*>(t.keyword.c_str());
    r.text = const_cast<char*>(t.text.c_str());
    r.text_length = t.text.size();
    r.lang = const_cast<char*>(t.language.c_str());
    r.lang_key = const_cast<char*>(t.translated_keyword.c_str());
    records.push_back(r);
  }
  return records;
}

// Writes the pixel rows as they stand, with no conversion by libpng, so f.raw must hold height
// rows of RowBytes each.
bool WritePngFile(const std::string& path, const PngFile& f) {
  // The vectors are built before setjmp, so a longjmp out of libpng skips no constructor or
  // destructor and they are released on either return.
  std::vector<png_bytep> rows(static_cast<std::size_t>(f.height));
  const std::size_t row_bytes = RowBytes(f.width, f.colour_type, f.bit_depth);
  for (int y = 0; y < f.height; ++y) rows[y] = const_cast<png_bytep>(f.raw.data() + y * row_bytes);
  const PngMetadata none;
  const PngMetadata& m = f.metadata ? *f.metadata : none;
  // The records point into the metadata's strings, which therefore have to stay unchanged until
  // the write is over.
  std::vector<png_text> before = TextRecords(m.texts), after = TextRecords(m.texts_after);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where the structs and the file are released; a
  // partly written file stays on disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, f.width, f.height, f.bit_depth, f.colour_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (!f.palette_alpha.empty()) {
    png_set_tRNS(png, info, f.palette_alpha.data(), static_cast<int>(f.palette_alpha.size()), nullptr);
  }
  if (f.have_trns_colour) png_set_tRNS(png, info, nullptr, 0, &f.trns_colour);
  if (m.have_phys) png_set_pHYs(png, info, m.phys_x, m.phys_y, m.phys_unit);
  // Tested against zero and not for truth, because 0 is a valid rendering intent and -1 stands for
  // none.
  if (m.srgb_intent >= 0) png_set_sRGB(png, info, m.srgb_intent);
  if (m.gamma) png_set_gAMA_fixed(png, info, static_cast<png_fixed_point>(m.gamma));
  // cHRM needs its eight values together, so a list of another length writes no chunk.
  if (m.chromaticities.size() == 8) {
    const auto c = [&m](int i) { return static_cast<png_fixed_point>(m.chromaticities[i]); };
    png_set_cHRM_fixed(png, info, c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7));
  }
  if (!m.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
  }
  if (!before.empty()) png_set_text(png, info, before.data(), static_cast<int>(before.size()));
  png_write_info(png, info);
  // png_write_image makes the Adam7 passes itself, so the rows are given whole for interlaced
  // files too.
  png_write_image(png, rows.data());
  // Texts set on the second info struct are written by png_write_end, which places them after the
  // image data.
  if (!after.empty()) png_set_text(png, end, after.data(), static_cast<int>(after.size()));
  png_write_end(png, end);
  // png_destroy_write_struct takes a single info struct, so the second one is released on its own
  // and first.
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  return std::fclose(file) == 0;
}

// Copies the strings out, since libpng's records die with its structs. Appends to what the list
// already holds.
void AppendTexts(png_structp png, png_infop info, std::vector<PngText>& out) {
  png_textp texts = nullptr;
  int n = 0;
  png_get_text(png, info, &texts, &n);
  for (int i = 0; i < n; ++i) {
    PngText t;
    t.compression = texts[i].compression;
    t.keyword = texts[i].key;
    // libpng keeps the length of an iTXt text (compression 1 or 2) in itxt_length and leaves
    // text_length at 0; tEXt and zTXt use text_length.
    t.text.assign(texts[i].text, texts[i].compression >= 1 ? texts[i].itxt_length : texts[i].text_length);
    // These pointers can be null for tEXt and zTXt, and the strings then stay empty.
    if (texts[i].lang) t.language = texts[i].lang;
    if (texts[i].lang_key) t.translated_keyword = texts[i].lang_key;
    out.push_back(t);
  }
}

// libpng doubts the tests' made-up ICC profile; the profile is read
// straight from its chunk instead.
void Quiet(png_structp, png_const_charp) {}

// The bytes a PNG chunk is made of, and where each chunk starts.
uint32_t BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBigEndian(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct Chunk {
  std::size_t at;  // offset of its length field
  uint32_t length;
  std::string type;
};

// Walks from chunk to chunk by their length fields, starting after the 8-byte signature. The 12 is
// the length, type and CRC around the data: IHDR at 8 with 13 bytes of data puts the next chunk at
// 33. A file under 20 bytes gives an empty list.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(&png[at]);
    chunks.push_back({at, length, std::string(png.begin() + at + 4, png.begin() + at + 8)});
    at += 12 + length;
  }
  return chunks;
}

// A chunk's CRC covers its type and data but not its length field, hence the start at + 4 and the
// count of length + 4. Call it after the data has been changed.
void FixCrc(std::vector<uint8_t>& png, const Chunk& c) {
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &png[c.at + 4], c.length + 4));
  PutBigEndian(&png[c.at + 8 + c.length], crc);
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
  Noise next(seed);
  // The pick runs through 32 values: the first 16 take a fixed colour and the other 16 keep noise.
  // With seed 5 pixel 0 is black (pick 5), pixels 11 to 26 are noise, and pixel 27 starts again at
  // red.
  for (int i = 0; i < width * height; ++i) {
    uint8_t* px = p.pixels.data() + static_cast<std::size_t>(i) * channels;
    const int pick = (i + static_cast<int>(seed)) % (2 * kFixed);
    // Three bytes are drawn even when a fixed colour replaces them, so the sequence moves on
    // equally for each pixel.
    uint8_t rgb[3] = {next(), next(), next()};
    if (pick < kFixed) std::memcpy(rgb, kColours[pick], 3);
    if (channels >= 3) {
      std::memcpy(px, rgb, 3);
    } else {
      // Grey takes red, green and blue in turn, so with seed 0 the first pixels, pure red, green
      // and blue, each give 255.
      px[0] = rgb[i % 3];
    }
    // Two and four channels end in a noise byte: alpha in a PNG, the fourth ink when the picture
    // is stored as CMYK.
    if (channels == 2 || channels == 4) px[channels - 1] = next();
  }
  return p;
}

// A made-up but well-formed ICC profile: a header, a white point tag and a
// private tag of noise, without which libpng (behind Wine's PNG decoder)
// drops the profile as too short once it is compressed.
std::vector<uint8_t> TinyIccProfile(const char* colour_space, uint32_t size) {
  // Starts zeroed, so the header fields not set below read as zero and only the low bytes of small
  // big-endian numbers need writing.
  std::vector<uint8_t> p(size, 0);
  const auto put = [&p](std::size_t at, const char* four) { std::memcpy(&p[at], four, 4); };
  // The D50 illuminant: 0.9642, 1.0, 0.8249 in s15Fixed16.
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  // The profile's own size, big-endian: 376 becomes 0, 0, 1, 120.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  p[8] = 2;  // version 2.1
  p[9] = 0x10;
  put(12, "mntr");
  put(16, colour_space);
  put(20, "XYZ ");
  put(36, "acsp");
  std::memcpy(&p[68], d50, sizeof d50);
  // The tag count ends at byte 131, then come 12-byte entries of signature, offset and size.
  // Offsets and sizes below 256 fit in the last byte of their fields, as at 139, 143 and 151.
  p[131] = 2;  // two tags: wtpt at 156, 20 bytes; hueh at 176, the rest
  put(132, "wtpt");
  p[139] = 156;
  p[143] = 20;
  put(144, "hueh");
  p[151] = 176;
  // The second tag fills the profile to its end: 200 bytes at the default size of 376.
  for (int i = 0; i < 4; ++i) p[152 + i] = static_cast<uint8_t>((size - 176) >> (24 - 8 * i));
  put(156, "XYZ ");
  std::memcpy(&p[164], d50, sizeof d50);
  uint32_t noise = 7;
  for (std::size_t i = 176; i < p.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    // The start value is fixed, so equal arguments give equal profiles.
    p[i] = static_cast<uint8_t>(noise >> 16);
  }
  return p;
}

bool WritePng(const std::string& path, const Picture& picture) {
  return WritePngWithMetadata(path, picture, PngMetadata{});
}

bool WritePngWithMetadata(const std::string& path, const Picture& picture, const PngMetadata& metadata) {
  // Indexed by the channel count, which must be 1 to 4; slot 0 is only padding.
  static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGB_ALPHA};
  PngFile f;
  f.width = picture.width;
  f.height = picture.height;
  f.colour_type = kTypes[picture.channels];
  f.raw = picture.pixels;
  f.metadata = &metadata;
  if (!WritePngFile(path, f)) return false;
  if (metadata.icc_profile.empty()) return true;
  // Put in by hand, since libpng refuses a profile it doubts and a test's
  // profile is no real one.
  std::vector<uint8_t> chunk(8);
  // The first four bytes stay free for the length, which is known only after compression.
  PutBigEndian(&chunk[4], 0x69434350u);  // iCCP
  chunk.insert(chunk.end(), metadata.icc_name.begin(), metadata.icc_name.end());
  // The first zero ends the profile name, the second is the compression method, deflate.
  chunk.insert(chunk.end(), {0, 0});
  // Holds the largest possible size going in; compress replaces it with the size actually used,
  // and the resize further down drops the slack and adds room for the CRC.
  uLongf packed = compressBound(static_cast<uLong>(metadata.icc_profile.size()));
  const std::size_t at = chunk.size();
  chunk.resize(at + packed);
  if (compress(&chunk[at], &packed, metadata.icc_profile.data(), static_cast<uLong>(metadata.icc_profile.size())) !=
      Z_OK) {
    return false;
  }
  chunk.resize(at + packed + 4);
  const uint32_t length = static_cast<uint32_t>(chunk.size() - 12);
  PutBigEndian(&chunk[0], length);
  PutBigEndian(&chunk[8 + length], static_cast<uint32_t>(crc32(0, &chunk[4], length + 4)));
  std::vector<uint8_t> png = ReadBytes(path);
  // The signature's 8 bytes and IHDR's 25 make 33. An iCCP chunk has to stand before PLTE and
  // IDAT, and this spot is before both.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after IHDR
  return WriteBytes(path, png);
}

// The list is built on the first call and lives until the program ends, so callers may keep
// references to its entries. tRNS appears only with grey, RGB and palette kinds, since PNG forbids
// it beside an alpha channel.
const std::vector<PngKind>& AllPngKinds() {
  static const std::vector<PngKind> kinds = {
      {"grey1", 0, 1, false, false},       {"grey2", 0, 2, false, false},
      {"grey4", 0, 4, true, false},        {"grey8", 0, 8, false, false},
      {"grey8_trns", 0, 8, false, true},   {"grey16", 0, 16, false, false},
      {"grey16_adam7_trns", 0, 16, true, true},
      {"rgb8_adam7", 2, 8, true, false},   {"rgb8_trns", 2, 8, false, true},
      {"rgb16", 2, 16, false, false},      {"palette1", 3, 1, false, false},
      {"palette2_adam7", 3, 2, true, false}, {"palette4", 3, 4, false, false},
      {"palette8", 3, 8, false, false},    {"palette8_trns", 3, 8, false, true},
      {"grey_alpha8", 4, 8, false, false}, {"grey_alpha16_adam7", 4, 16, true, false},
      {"rgba8", 6, 8, false, false},       {"rgba16", 6, 16, false, false},
  };
  return kinds;
}

// Builds the packed file rows and the expected 8-bit picture from the same samples in one loop, so
// the expectation does not depend on a PNG decoder.
Picture WritePngOfKind(const std::string& path, const PngKind& kind, int width, int height, uint32_t seed) {
  Noise next(seed);
  PngFile f;
  f.width = width;
  f.height = height;
  f.bit_depth = kind.bit_depth;
  f.colour_type = kind.colour_type;
  f.interlaced = kind.interlaced;
  const int depth = kind.bit_depth;
  const int samples = SamplesPerPixel(kind.colour_type);
  const bool palette = kind.colour_type == PNG_COLOR_TYPE_PALETTE;
  // 1, 3, 15 or 255 for depths 1, 2, 4 and 8, and 255 for 16. It serves as sample mask, as scale
  // and as last palette index.
  const int top = (1 << (depth < 8 ? depth : 8)) - 1;  // the largest sample (of the high byte)
  // The palette type carries the colour bit as well, so it expects three channels though it stores
  // one sample per pixel.
  const bool colour = kind.colour_type & PNG_COLOR_MASK_COLOR;
  const bool alpha = (kind.colour_type & PNG_COLOR_MASK_ALPHA) || kind.trns;

  if (palette) {
    // Fills the palette up to the largest index, so a masked sample always finds an entry.
    for (int i = 0; i <= top; ++i) f.palette.push_back({next(), next(), next()});
    if (kind.trns) {
      // Only the first half gets an alpha, so that indices past the end of tRNS, which must read
      // as 255, occur too: with 256 colours, those from 128 on.
      for (int i = 0; i < (top + 1) / 2; ++i) f.palette_alpha.push_back(next());
    }
  }
  Picture expected{width, height, (colour ? 3 : 1) + (alpha ? 1 : 0), {}};
  expected.pixels.resize(static_cast<std::size_t>(width) * height * expected.channels);
  const std::size_t row_bytes = RowBytes(width, kind.colour_type, depth);
  f.raw.assign(row_bytes * height, 0);

  // The first pixel's samples are the transparent colour.
  std::vector<unsigned> key;
  for (int y = 0; y < height; ++y) {
    uint8_t* raw = f.raw.data() + y * row_bytes;
    for (int x = 0; x < width; ++x) {
      std::vector<unsigned> s(samples);  // the samples, 16-bit ones whole
      for (int c = 0; c < samples; ++c) {
        s[c] = depth == 16 ? (next() << 8 | next()) : next() & top;
        // Often the key, so that tRNS has pixels to act on.
        if (!key.empty() && (x + y) % 4 == 0) s[c] = key[c];
      }
      // Set after the first pixel's samples are drawn. From then on pixels where x + y divides by
      // 4, such as (4, 0) and (3, 1), repeat the key.
      if (key.empty()) key = s;
      for (int c = 0; c < samples; ++c) {
        // Pixels fill a byte from its high bits down: at depth 2, grey pixel 5 starts at bit 10,
        // so it goes into byte 1 shifted left by 4.
        const std::size_t bit = (static_cast<std::size_t>(x) * samples + c) * depth;
        if (depth == 16) {
          raw[bit / 8] = static_cast<uint8_t>(s[c] >> 8);
          raw[bit / 8 + 1] = static_cast<uint8_t>(s[c]);
        } else {
          // Or-ing keeps the neighbours already in the byte and relies on the rows having been
          // zeroed.
          raw[bit / 8] |= static_cast<uint8_t>(s[c] << (8 - depth - bit % 8));
        }
      }
      uint8_t* out = expected.pixels.data() + (static_cast<std::size_t>(y) * width + x) * expected.channels;
      // 16-bit samples keep their high byte, so 0x12FF gives 0x12; lower depths are stretched, so
      // 2 at depth 2 gives 2 * 255 / 3 = 170. At depth 8 the value comes out unchanged.
      const auto eight = [&](unsigned v) { return static_cast<uint8_t>(depth == 16 ? v >> 8 : v * 255 / top); };
      if (palette) {
        const png_color& p = f.palette[s[0]];
        out[0] = p.red;
        out[1] = p.green;
        out[2] = p.blue;
        if (alpha) out[3] = s[0] < f.palette_alpha.size() ? f.palette_alpha[s[0]] : 255;
      } else {
        for (int c = 0; c < samples; ++c) out[c] = eight(s[c]);
        // Compares whole samples: a 16-bit pixel that shares only its high bytes with the key
        // stays opaque.
        if (kind.trns) out[samples] = s == key ? 0 : 255;
      }
    }
  }
  // Palette files have their transparency in palette_alpha already; other types name one
  // transparent colour. The key comes from the first pixel, so the picture needs at least one.
  if (kind.trns && !palette) {
    f.have_trns_colour = true;
    f.trns_colour.gray = static_cast<png_uint_16>(key[0]);
    if (colour) {
      f.trns_colour.red = static_cast<png_uint_16>(key[0]);
      f.trns_colour.green = static_cast<png_uint_16>(key[1]);
      f.trns_colour.blue = static_cast<png_uint_16>(key[2]);
    }
  }
  if (!WritePngFile(path, f)) return Picture{};
  return expected;
}

// Sets only what the file holds and appends the texts, so the caller should pass a fresh
// PngMetadata. After a false return it may be partly filled.
bool ReadPngMetadata(const std::string& path, PngMetadata& m) {
  // The profile straight from its chunk: libpng judges profiles and drops
  // those it doubts, and a test's profile is no real one.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  for (const Chunk& c : Chunks(bytes)) {
    if (c.type != "iCCP") continue;
    const uint8_t* data = &bytes[c.at + 8];
    const std::size_t name = std::strlen(reinterpret_cast<const char*>(data));
    m.icc_name.assign(reinterpret_cast<const char*>(data), name);
    // Caps the inflated profile at 1 MiB; a larger one makes uncompress fail, and the read with
    // it.
    std::vector<uint8_t> profile(1 << 20);
    uLongf length = static_cast<uLongf>(profile.size());
    // Skips the name, its ending zero and the method byte; the first test keeps the remaining
    // length from wrapping below zero.
    if (name + 2 > c.length ||
        uncompress(profile.data(), &length, data + name + 2, static_cast<uLong>(c.length - name - 2)) != Z_OK) {
      return false;
    }
    m.icc_profile.assign(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(length));
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
  png_infop info = png_create_info_struct(png);
  png_infop end = png_create_info_struct(png);
  // Declared before setjmp, so that a jump out of a row read does not pass over its construction.
  std::vector<uint8_t> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    m.have_phys = true;
    m.phys_x = x;
    m.phys_y = y;
    m.phys_unit = unit;
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) m.srgb_intent = intent;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) m.gamma = static_cast<uint32_t>(gamma);
  png_fixed_point c[8] = {};
  if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    m.chromaticities.assign(c, c + 8);
  }
  png_bytep exif = nullptr;
  png_uint_32 exif_length = 0;
  if (png_get_eXIf_1(png, info, &exif_length, &exif)) m.exif.assign(exif, exif + exif_length);
  AppendTexts(png, info, m.texts);
  // Has to come before png_read_update_info. It returns 7 for Adam7 and 1 otherwise, and with it a
  // row buffer of full width serves each pass.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    // The pixels are thrown away: the rows are read only to get past the image data to the chunks
    // after it.
    for (png_uint_32 r = 0; r < png_get_image_height(png, info); ++r) png_read_row(png, row.data(), nullptr);
  }
  // Chunks after the image go into the second info struct, which is what keeps the later texts
  // apart from the earlier ones.
  png_read_end(png, end);
  AppendTexts(png, end, m.texts_after);
  png_destroy_read_struct(&png, &info, &end);
  std::fclose(file);
  return true;
}

// Asks libpng for no conversions, so the pixels and channel count are those stored in the file.
Picture ReadPng(const std::string& path) {
  Picture p;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // Gives back a new empty picture, not p, whose size may already be set when the error comes.
    return Picture{};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    // Jumps to the setjmp branch above, so an unsupported file ends like a broken one, in an empty
    // picture.
    png_error(png, "not an 8-bit grey or RGB file");
  }
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  p.channels = png_get_channels(png, info);
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  rows.resize(static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) rows[y] = p.pixels.data() + static_cast<std::size_t>(y) * p.width * p.channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return p;
}

namespace {

// The manager must stay the first member: libjpeg hands back only a pointer to it, and JpegFail
// casts that to the whole struct to find the jump buffer.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Takes the place of libjpeg's default handler, which would end the process. An error_exit must
// not return, hence the jump.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1); }

// Every warning fails a read too.
void JpegWarn(j_common_ptr cinfo, int level) {
  // libjpeg gives warnings the level -1 and trace messages 0 or more; the latter are dropped.
  if (level < 0) JpegFail(cinfo);
}

}  // namespace

Bytes JpegOf(const Picture& picture, bool progressive, const std::vector<uint8_t>& icc_profile, int dots_per_inch) {
  // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller, so it is released
  // with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFail;
  jpeg_create_compress(&cinfo);
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = picture.channels;
  cinfo.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : picture.channels == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults follow from the input colour space, so that is set before, while quality,
  // progression and density are set after, or they would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  if (dots_per_inch) {
    // Unit 1 means dots per inch; a dots_per_inch of 0 leaves libjpeg's defaults.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dots_per_inch);
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!icc_profile.empty()) {
    // The profile goes into APP2 markers, which must be written after the start of compression and
    // before the first row.
    jpeg_write_icc_profile(&cinfo, icc_profile.data(), static_cast<unsigned>(icc_profile.size()));
  }
  // libjpeg advances next_scanline itself with each row written.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() +
                                        static_cast<std::size_t>(cinfo.next_scanline) * picture.width * picture.channels);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

bool WriteJpeg(const std::string& path, const Picture& picture, bool progressive,
               const std::vector<uint8_t>& icc_profile, int dots_per_inch) {
  const Bytes bytes = JpegOf(picture, progressive, icc_profile, dots_per_inch);
  // Empty bytes mean that encoding failed, and then no file is created or replaced.
  return !bytes.empty() && WriteBytes(path, bytes);
}

JpegFile ReadJpegFile(const std::string& path) {
  JpegFile f;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  if (bytes.empty()) return f;
  jpeg_decompress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFail;
  failure.manager.emit_message = JpegWarn;
  jpeg_create_decompress(&cinfo);
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return JpegFile{};
  }
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // Markers are kept only if asked for before the header is read; 0xFFFF is long enough to keep
  // any marker whole.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  f.components = cinfo.num_components;
  // A first component sampled 2x2, as in 4:2:0, gives 22; without subsampling it is 11.
  f.luma_sampling = 10 * cinfo.comp_info[0].h_samp_factor + cinfo.comp_info[0].v_samp_factor;
  JOCTET* icc = nullptr;
  unsigned icc_size = 0;
  // Joins a profile split over several markers into one malloc'd block, which the caller frees;
  // without a profile the pointer stays null, and free accepts that.
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_size)) f.icc_profile.assign(icc, icc + icc_size);
  std::free(icc);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    // Counts each APP2 marker, whatever it contains.
    if (m->marker == JPEG_APP0 + 2) ++f.icc_markers;
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      // Drops the six-byte Exif prefix, so the result starts at the TIFF header; if several such
      // markers occur, the last one stays.
      f.exif.assign(m->data + 6, m->data + m->data_length);
    }
  }
  // Without a JFIF marker libjpeg still fills in default densities, so they are copied only when
  // the marker was seen and density_unit otherwise stays -1.
  if (cinfo.saw_JFIF_marker) {
    f.density_unit = cinfo.density_unit;
    f.x_density = cinfo.X_density;
    f.y_density = cinfo.Y_density;
  }
  jpeg_start_decompress(&cinfo);
  Picture& p = f.picture;
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  p.channels = cinfo.output_components;
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * p.width * p.channels;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return f;
}


Picture ReadJpeg(const std::string& path) { return ReadJpegFile(path).picture; }

// Edits a copy at offsets found in the original. The input has to be a whole PNG with an IDAT
// chunk and IEND as its last chunk.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& png, Damage damage) {
  std::vector<uint8_t> out = png;
  const std::vector<Chunk> chunks = Chunks(png);
  const Chunk* idat = nullptr;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT" && !idat) idat = &c;
  }
  const Chunk& iend = chunks.back();
  switch (damage) {
    case Damage::kFlippedImageByte:
      // The 8 skips length and type. The CRC is left as it was, so it no longer matches the data.
      out[idat->at + 8 + idat->length / 2] ^= 0x10;
      break;
    case Damage::kRecomputedCrcZlib: {
      // The checksum is the last four bytes of the last IDAT's data.
      const Chunk* last = idat;
      for (const Chunk& c : chunks) {
        if (c.type == "IDAT") last = &c;
      }
      out[last->at + 8 + last->length - 1] ^= 0x01;
      // With the CRC matching again, only the zlib checksum can show the damage.
      FixCrc(out, *last);
      break;
    }
    case Damage::kTruncated:
      out.resize(idat->at + 8 + idat->length / 2);
      break;
    case Damage::kNoIend:
      out.resize(iend.at);
      break;
    case Damage::kIendCrc:
      // IEND has no data, so its CRC starts right after length and type.
      out[iend.at + 8] ^= 0xFF;
      break;
    case Damage::kAncillaryCrc: {
      std::vector<uint8_t> text = {0, 0, 0, 8, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
      PutBigEndian(&text[0], 8);
      text.resize(text.size() + 4);
      // The CRC is taken over 12 bytes, the type and 8 bytes of data, then one bit is flipped to
      // make it wrong. The data is a keyword with an empty text.
      PutBigEndian(&text[text.size() - 4], static_cast<uint32_t>(crc32(0, &text[4], 12)) ^ 1u);
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(idat->at), text.begin(), text.end());
      break;
    }
  }
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closes the file even after a short write, and reports success only if both went well.
  return std::fclose(f) == 0 && ok;
}

// A missing file and an empty one both give an empty vector; callers here treat that as failure or
// as nothing to read.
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

// ---- Files made byte by byte ----

namespace {

void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

// The type must have at least four characters; exactly four are used.
Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes out;
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  // crc32 returns its start value when given a null pointer, and an empty vector may give one,
  // which would lose the CRC of the type; IEND depends on this test.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
  return out;
}

// Zeros are fed from one block of 1 MiB again and again, so large counts need little input memory:
// 3 MiB take three rounds, the last with Z_FINISH. Given data goes in as a single piece, and zeros
// is then ignored.
Bytes ZlibOf(std::size_t zeros, const Bytes& data) {
  z_stream z{};
  deflateInit(&z, 9);
  const Bytes block(data.empty() ? std::size_t{1} << 20 : 0);
  Bytes out(1 << 16);
  Bytes result;
  std::size_t left = data.empty() ? zeros : data.size();
  const uint8_t* from = data.empty() ? block.data() : data.data();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::size_t take = data.empty() ? std::min(left, block.size()) : left;
    // Always the start of the block: zeros look the same anywhere, and data is used up in one
    // round.
    z.next_in = const_cast<Bytef*>(from);
    z.avail_in = static_cast<uInt>(take);
    left -= take;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      result.insert(result.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (left == 0 && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  return result;
}

// Puts the given values into the header unchecked and the body in between as it is, so both may
// describe impossible images.
Bytes RawPng(uint32_t width, uint32_t height, int depth, int colour_type, bool interlaced, const Bytes& body) {
  Bytes ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour_type), 0, 0,
                           static_cast<uint8_t>(interlaced ? 1 : 0)});
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes head = PngChunk("IHDR", ihdr), end = PngChunk("IEND", {});
  png.insert(png.end(), head.begin(), head.end());
  png.insert(png.end(), body.begin(), body.end());
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes SmallRgbPng() {
  Bytes rows;
  for (int y = 0; y < 4; ++y) {
    // Each row starts with its filter type, 0 for none; 24 samples follow, the largest being 23 *
    // 10 + 3 = 233.
    rows.push_back(0);
    for (int x = 0; x < 24; ++x) rows.push_back(static_cast<uint8_t>(x * 10 + y));
  }
  return RawPng(8, 4, 8, 2, false, PngChunk("IDAT", ZlibOf(0, rows)));
}

Bytes PaletteIndexPastPlte() {
  Bytes rows;
  for (int y = 0; y < 4; ++y) {
    rows.push_back(0);
    // Indices alternate between 0 and 1 except at x = 6, y = 2.
    for (int x = 0; x < 8; ++x) rows.push_back(y == 2 && x == 6 ? 5 : static_cast<uint8_t>(x & 1));
  }
  return RawPng(8, 4, 8, 3, false, Joined({PngChunk("PLTE", {255, 0, 0, 0, 0, 255}), PngChunk("IDAT", ZlibOf(0, rows))}));
}

// The file ends in the four bytes of IEND's CRC, so a value of 1 to 4 cuts within it and a larger
// one reaches into the chunk before it.
Bytes CutInsideIendCrc(std::size_t missing) {
  Bytes png = SmallRgbPng();
  png.resize(png.size() - missing);
  return png;
}

Bytes HugeInterlaced(uint32_t n) {
  Bytes data = ZlibOf(1 << 16);
  // Cuts off the end of the zlib stream. PngChunk then computes the CRC over what is left, so the
  // chunk itself is well-formed.
  data.resize(64);
  return RawPng(n, n, 8, 2, true, PngChunk("IDAT", data));
}

Bytes MetadataBomb(const char* type, std::size_t zeros) {
  Bytes body;
  const std::string t = type;
  // What stands before the compressed data differs by type: a one-letter name, its ending zero and
  // the method; iTXt adds a compression flag of 1 and two empty strings for language and
  // translated keyword.
  if (t == "iCCP") body = {'p', 0, 0};
  if (t == "zTXt") body = {'k', 0, 0};
  if (t == "iTXt") body = {'k', 0, 1, 0, 0, 0};
  const Bytes inflating = ZlibOf(zeros);
  body.insert(body.end(), inflating.begin(), inflating.end());
  Bytes png = SmallRgbPng();
  const Bytes chunk = PngChunk(type, body);
  // Offset 33 is right after IHDR, so the chunk is met before the image data.
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  return png;
}

// Three bytes a pixel make 4294967298, which is 2 more than 2^32, so a row size held in 32 bits
// would wrap to 2.
Bytes RowPast4GiB() { return RawPng(1431655766u, 1, 8, 2, false, PngChunk("IDAT", ZlibOf(64))); }

Bytes WideRows(uint32_t width, uint32_t height, int colour_type, bool interlaced) {
  // The stream is complete but inflates to just 64 zeros, whatever size the header claims.
  return RawPng(width, height, 8, colour_type, interlaced, PngChunk("IDAT", ZlibOf(64)));
}

Bytes HugeJpegFrame(bool progressive) {
  Bytes jpeg = JpegOf(MakePicture(16, 16, 3, 5), progressive);
  // The frame header (SOF0 or SOF2): length, precision, then height and width.
  for (std::size_t i = 2; i + 9 <= jpeg.size() && jpeg[i] == 0xFF;) {
    // Each segment here is 0xFF, a marker byte and a two-byte length; the walk starts after the
    // two-byte start marker and stops at the frame header, before any scan data.
    const uint8_t marker = jpeg[i + 1];
    if (marker == 0xC0 || marker == 0xC2) {
      // From the 0xFF on, marker, length and precision take five bytes, so height is at + 5 and
      // width at + 7, each high byte first: 65500 is 255, 220.
      for (std::size_t k : {i + 5, i + 7}) {
        jpeg[k] = 65500 >> 8;
        jpeg[k + 1] = 65500 & 0xFF;
      }
      break;
    }
    // The stored length counts its own two bytes but not the marker, hence the added 2.
    i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return jpeg;
}

}  // namespace huehost_test
