// The PNG writer and its atomic output, read back through libpng (every CRC
// and the zlib checksum checked) and through zlib's own inflate.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host_error.h"
#include "formats/image_writers.h"
#include "pipeline/image_io.h"

namespace {

namespace fs = std::filesystem;
using huehost::CreatePng;
using huehost::HostError;
using huehost::ImageFormat;
using huehost::ImageMetadata;
using huehost::TextEntry;
using huehost::WriteOptions;

// Rows in the plug-in's order; a smooth picture with noise, so that every
// filter gets chosen somewhere.
std::vector<uint8_t> PhotoRows(const ImageFormat& f, unsigned seed) {
  // The seed alone decides the noise: std::mt19937 gives the same sequence on every platform, so a
  // failing picture can be made again.
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(f.row_bytes() * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      for (int c = 0; c < f.channels; ++c) {
        // The wave runs from 28 to 228 and the noise from -4 to +4, so a sample lies between 24
        // and 232 and the clamp below is only a guard.
        const double wave = 128 + 100 * std::sin(x * 0.05 + c) * std::cos(y * 0.03 - c);
        const int noisy = static_cast<int>(wave) + static_cast<int>(random() % 9) - 4;
        // The cast widens y before the multiplication, so the index is computed in size_t and not
        // in 32 bits.
        pixels[(static_cast<std::size_t>(y) * f.width + x) * f.channels + c] =
            static_cast<uint8_t>(std::min(255, std::max(0, noisy)));
      }
    }
  }
  return pixels;
}

// Hands the rows over in bands of changing height from a buffer with a
// wider stride, as a pipeline does.
std::unique_ptr<huehost::ImageWriter> WriteRowsOf(const std::string& path, const ImageFormat& f,
                                                  const std::vector<uint8_t>& pixels, const ImageMetadata& m,
                                                  const WriteOptions& options) {
  auto writer = CreatePng(path, f, m, options);
  const std::size_t rb = f.row_bytes();
  // Each row is followed by 5 bytes of 0xEE that belong to no pixel; a writer that took the rows
  // as packed would bring them into the picture and fail the comparison.
  const std::size_t stride = rb + 5;
  uint32_t y = 0;
  // Bands are 1, 2, ... 13 rows high, then 1 again, the last one clipped to what is left: 40 rows
  // go over as 1 to 8 (36 rows) and then 4 of the 9.
  for (uint32_t band = 1; y < f.height; band = band % 13 + 1) {
    const uint32_t n = std::min(band, f.height - y);
    // The buffer lives for one band only, so the writer must be done with the rows, or have copied
    // them, when WriteRows returns.
    std::vector<uint8_t> rows(stride * n, 0xEE);
    for (uint32_t k = 0; k < n; ++k) std::memcpy(&rows[k * stride], &pixels[(y + k) * rb], rb);
    writer->WriteRows(rows.data(), stride, n);
    y += n;
  }
  // Handed back before Finish and Commit, so that a test can finish with other metadata or drop
  // the writer uncommitted.
  return writer;
}

// The whole sequence in the order the writer needs: create, all rows, Finish, Commit. Finish gets
// the same metadata as the creation did, and without Commit no file appears under the path.
void Write(const std::string& path, const ImageFormat& f, const std::vector<uint8_t>& pixels,
           const ImageMetadata& m = {}, const WriteOptions& options = {}) {
  auto writer = WriteRowsOf(path, f, pixels, m, options);
  writer->Finish(m);
  writer->Commit();
}

// What Decode could read of a file. After a libpng error the chunk list is empty, since the raw
// check comes last.
struct Decoded {
  ImageFormat format;
  std::vector<uint8_t> pixels;  // in the plug-in's order
  ImageMetadata metadata;
  std::vector<std::string> chunks;  // types in file order
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG integers are big-endian: 00 00 01 2C gives 300. Each byte is widened before its shift, so a
// high first byte does not land in the sign bit of an int.
uint32_t U32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The chunk types, each CRC checked, and the IDAT stream inflated whole by
// zlib, which checks the Adler-32.
std::vector<std::string> CheckChunksAndStream(const std::vector<uint8_t>& file, std::size_t filtered_bytes) {
  std::vector<std::string> types;
  std::vector<uint8_t> stream;
  // Starts behind the 8-byte signature, which libpng has checked by then. A chunk takes 12 bytes
  // besides its data: length, type and CRC, 4 each.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = U32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    EXPECT_LE(at + 12 + length, file.size());
    // The CRC covers the type and the data but not the length field, hence 4 + length bytes from
    // the type on.
    const uLong crc = crc32(0, &file[at + 4], 4 + length);
    EXPECT_EQ(crc, U32(&file[at + 8 + length])) << type;
    // The IDAT chunks cut one zlib stream at arbitrary places, so their data must be joined before
    // it can be inflated.
    if (type == "IDAT") stream.insert(stream.end(), &file[at + 8], &file[at + 8 + length]);
    types.push_back(type);
    at += 12 + length;
  }
  // One byte more than expected: a stream one byte too long then shows as a wrong n, and a longer
  // one makes uncompress fail with Z_BUF_ERROR.
  std::vector<uint8_t> inflated(filtered_bytes + 1);
  uLongf n = inflated.size();
  EXPECT_EQ(uncompress(inflated.data(), &n, stream.data(), stream.size()), Z_OK);
  EXPECT_EQ(n, filtered_bytes);
  return types;
}

// libpng does not mark a text with its place in the file. The place follows from the info struct
// it was stored in, so the caller passes `after` to match the struct.
std::vector<TextEntry> Texts(png_structp png, png_infop info, bool after) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  std::vector<TextEntry> texts;
  for (int i = 0; i < count; ++i) {
    TextEntry t;
    t.keyword = text[i].key;
    t.after_image = after;
    // The compression value also tells the chunk type: tEXt and zTXt have one value each, and the
    // two left over are iTXt, plain or compressed.
    switch (text[i].compression) {
      case PNG_TEXT_COMPRESSION_NONE: t.kind = TextEntry::Kind::kText; break;
      case PNG_TEXT_COMPRESSION_zTXt: t.kind = TextEntry::Kind::kCompressedText; break;
      default:
        t.kind = TextEntry::Kind::kInternationalText;
        t.compressed = text[i].compression == PNG_ITXT_COMPRESSION_zTXt;
        t.language = text[i].lang ? text[i].lang : "";
        t.translated_keyword = text[i].lang_key ? text[i].lang_key : "";
    }
    // libpng keeps the length of an iTXt in a field of its own and leaves text_length at 0 for it,
    // so the kind has to be settled before the text is copied.
    t.text.assign(text[i].text, t.kind == TextEntry::Kind::kInternationalText ? text[i].itxt_length
                                                                              : text[i].text_length);
    texts.push_back(t);
  }
  return texts;
}

// Frees the libpng structs on both ways out of Decode, the normal return and the one after a
// libpng error. It is declared before setjmp, so the jump does not leave its scope.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop end = nullptr;
  ~PngRead() { png_destroy_read_struct(&png, &info, &end); }
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in Decode,
// so that must have run before libpng reads anything.
void Fatal(png_structp png, png_const_charp message) {
  ADD_FAILURE() << "libpng: " << message;
  png_longjmp(png, 1);
}

// Every libpng warning fails the test too: nothing is to be dropped.
void Warn(png_structp, png_const_charp message) { ADD_FAILURE() << "libpng warning: " << message; }

Decoded Decode(const std::string& path) {
  Decoded d;
  // Read separately from libpng's own pass, for the check of the raw chunks at the end.
  const std::vector<uint8_t> file = ReadBytes(path);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return d;
  PngRead r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fatal, Warn);
  r.info = png_create_info_struct(r.png);
  r.end = png_create_info_struct(r.png);
  // Returns 0 when set up and 1 when Fatal jumps back. Fatal has recorded the failure by then, so
  // this branch only closes the file and gives up the rest of the checks.
  if (setjmp(png_jmpbuf(r.png))) {
    std::fclose(in);
    return d;
  }
  // By default libpng only warns about a bad CRC in an ancillary chunk and discards the chunk;
  // here it is an error, as in a critical one.
  png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_init_io(r.png, in);
  png_read_info(r.png, r.info);
  d.format.width = png_get_image_width(r.png, r.info);
  d.format.height = png_get_image_height(r.png, r.info);
  d.format.channels = png_get_channels(r.png, r.info);
  EXPECT_EQ(png_get_bit_depth(r.png, r.info), 8);
  // PNG stores RGB while the plug-in's rows are BGR, so libpng swaps the samples as it reads. Grey
  // has no order to swap.
  if (d.format.colour()) png_set_bgr(r.png);
  const std::size_t rb = d.format.row_bytes();
  d.pixels.resize(rb * d.format.height);
  for (uint32_t y = 0; y < d.format.height; ++y) png_read_row(r.png, &d.pixels[y * rb], nullptr);
  // Reads on to IEND and puts the texts found behind the image data into r.end, where the second
  // call of Texts looks for them.
  png_read_end(r.png, r.end);
  std::fclose(in);

  ImageMetadata& m = d.metadata;
  png_charp name;
  int method;
  png_bytep profile;
  png_uint_32 profile_size;
  // The name and the profile belong to the info struct, so they are copied out before r is
  // destroyed.
  if (png_get_iCCP(r.png, r.info, &name, &method, &profile, &profile_size)) {
    m.icc_name = name;
    m.icc_profile.assign(profile, profile + profile_size);
  }
  int intent;
  if (png_get_sRGB(r.png, r.info, &intent)) m.srgb_intent = static_cast<uint8_t>(intent);
  png_fixed_point gamma;
  // Set only if libpng marks the chunk as valid; otherwise the field keeps its default, which the
  // tests compare as well. The value is the gamma times 100000, so 1/2.2 reads as 45455.
  if (png_get_valid(r.png, r.info, PNG_INFO_gAMA) && png_get_gAMA_fixed(r.png, r.info, &gamma)) {
    m.gamma = static_cast<uint32_t>(gamma);
  }
  // White, red, green and blue, x before y, each times 100000: the same order as the array in the
  // metadata.
  png_fixed_point c[8];
  if (png_get_valid(r.png, r.info, PNG_INFO_cHRM) &&
      png_get_cHRM_fixed(r.png, r.info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    m.chromaticities.emplace();
    for (int i = 0; i < 8; ++i) (*m.chromaticities)[i] = static_cast<uint32_t>(c[i]);
  }
  png_uint_32 x, y;
  int unit;
  if (png_get_pHYs(r.png, r.info, &x, &y, &unit)) m.density = {x, y, unit == PNG_RESOLUTION_METER};
  png_bytep exif;
  png_uint_32 exif_size;
  if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif)) m.exif.assign(exif, exif + exif_size);
  m.texts = Texts(r.png, r.info, false);
  // Appended behind the texts of the first part, so the list as a whole is in file order.
  for (const TextEntry& t : Texts(r.png, r.end, true)) m.texts.push_back(t);

  // Every row in the stream has a filter byte in front: a 40x30 RGB image inflates to (120 + 1) *
  // 30 = 3630 bytes.
  d.chunks = CheckChunksAndStream(file, (rb + 1) * d.format.height);
  return d;
}

class WriterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "huehost-writer-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string itself, so dir_ may be set only
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes links and not what they point to, so the link to /dev/null in one test leaves the
  // device alone.
  void TearDown() override { fs::remove_all(dir_); }

  std::string In(const std::string& name) const { return (dir_ / name).string(); }
  // Everything under the directory, including subdirectories and links, so a temporary file left
  // behind shows up in a comparison. Sorted because the iteration order is unspecified.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      names.push_back(e.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(WriterTest, EveryLayoutAndWidthDecodesToTheSameRows) {
  struct Case {
    int channels;
    uint32_t width, height;
    int compression;
    unsigned threads;
  };
  // Each channel count comes at least twice. Level -1 is zlib's default and 0 stores without
  // compressing; the last case has more threads than rows.
  const Case cases[] = {
      {1, 1, 1, -1, 1},   {1, 17, 40, 9, 4},   {2, 3, 33, 1, 1},    {2, 255, 21, 0, 3},
      {3, 1, 50, 6, 2},   {3, 101, 37, -1, 4}, {4, 2, 9, 5, 1},     {4, 333, 64, 9, 8},
      {3, 7, 300, 0, 1},  {4, 1, 1, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.width << "x" << c.height << ", level "
                                    << c.compression << ", " << c.threads << " threads");
    const ImageFormat f{c.width, c.height, c.channels};
    const std::vector<uint8_t> pixels = PhotoRows(f, c.width * 7 + c.height);
    // The same name for every case, so each write after the first also replaces a finished file.
    const std::string path = In("out.png");
    Write(path, f, pixels, {}, {c.compression, c.threads});
    const Decoded d = Decode(path);
    EXPECT_EQ(d.format.width, f.width);
    EXPECT_EQ(d.format.height, f.height);
    EXPECT_EQ(d.format.channels, f.channels);
    EXPECT_TRUE(d.pixels == pixels);
  }
}

// Tall, wide and narrow images cut into many segments, a segment being
// shorter than, as long as or far longer than the 32 KB window. The bytes do
// not depend on the number of threads.
TEST_F(WriterTest, ManySegmentsJoinIntoOneCheckedStream) {
  // With the filter bytes the streams hold 1544000, 1600008, 400000 and 960012 bytes. Their rows
  // range from 2 bytes, far below the window, to 200001, several times its size.
  const ImageFormat formats[] = {{64, 8000, 3}, {100000, 8, 2}, {1, 200000, 1}, {20000, 12, 4}};
  for (const ImageFormat& f : formats) {
    SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << "x" << f.channels);
    const std::vector<uint8_t> pixels = PhotoRows(f, f.width);
    std::vector<uint8_t> first;
    for (unsigned threads : {1u, 5u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const std::string path = In("tall.png");
      Write(path, f, pixels, {}, {-1, threads});
      const Decoded d = Decode(path);
      EXPECT_TRUE(d.pixels == pixels);
      // `first` starts empty for each format, so the run with one thread fills it and the run with
      // five is compared with it. Equal bytes ask for more than equal pixels: the cuts and the
      // compression must match too.
      if (first.empty()) {
        first = ReadBytes(path);
      } else {
        EXPECT_TRUE(ReadBytes(path) == first);
      }
    }
  }
}

// A profile libpng accepts: a header that names RGB or grey data and an
// empty tag table, then filler.
std::vector<uint8_t> TestProfile(bool colour) {
  std::vector<uint8_t> p(200, 0);
  // The header takes 128 bytes and the tag count the next 4, which stay zero. The filler begins
  // behind them, at 132 * 37 modulo 256 = 20.
  for (std::size_t i = 132; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37);
  // The size field is big-endian in bytes 0 to 3, and 200 fits into the last one. A profile longer
  // than 255 bytes would need the others set as well.
  p[3] = static_cast<uint8_t>(p.size());
  std::memcpy(&p[4], "none", 4);
  p[8] = 4;  // version 4.0
  std::memcpy(&p[12], "mntr", 4);
  // The colour space has to suit the image: libpng rejects an RGB profile in a grey PNG and the
  // reverse.
  std::memcpy(&p[16], colour ? "RGB " : "GRAY", 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  // D50 illuminant, as s15Fixed16
  const uint8_t d50[12] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
  // In units of 1/65536 these are X 0.9642, Y 1.0 and Z 0.8249.
  std::memcpy(&p[68], d50, 12);
  return p;
}

TextEntry Text(TextEntry::Kind kind, const std::string& keyword, const std::string& text) {
  TextEntry t;
  t.kind = kind;
  t.keyword = keyword;
  t.text = text;
  return t;
}

TEST_F(WriterTest, MetadataReadsBack) {
  const ImageFormat f{40, 30, 3};
  const std::vector<uint8_t> pixels = PhotoRows(f, 1);
  ImageMetadata m;
  m.icc_name = "Wide gamut";
  m.icc_profile = TestProfile(true);
  m.srgb_intent = 0;  // a profile wins over sRGB
  m.density = ImageMetadata::Density{3780, 3780, true};
  // The smallest big-endian TIFF header: the mark MM, the number 42, the directory at offset 8,
  // and there a count of zero entries.
  m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  const TextEntry comment = Text(TextEntry::Kind::kText, "Comment", "a plain comment");
  // The tail is Latin-1, one byte a letter, as zTXt prescribes; the iTXt texts below are UTF-8.
  const TextEntry packed = Text(TextEntry::Kind::kCompressedText, "Description", std::string(500, 'z') + "\xE9t\xE9");
  const TextEntry xmp =
      Text(TextEntry::Kind::kInternationalText, "XML:com.adobe.xmp", "<x:xmpmeta>\xE8\x89\xB2</x:xmpmeta>");
  TextEntry title = Text(TextEntry::Kind::kInternationalText, "Title", "\xE8\x89\xB2\xE7\x9B\xB8");
  title.compressed = true;
  title.language = "ja";
  title.translated_keyword = "\xE9\xA1\x8C";
  TextEntry late = Text(TextEntry::Kind::kText, "Software", "written after the image");
  late.after_image = true;
  // The late text must stay last: pop_back below removes it, and the comparison by index expects
  // file order.
  m.texts = {comment, packed, xmp, title, late};

  const std::string path = In("meta.png");
  {
    ImageMetadata before = m;
    before.texts.pop_back();  // what a reader knows before the image data
    auto writer = WriteRowsOf(path, f, pixels, before, {});
    // Finish gets all five texts although four were known at creation. It has to add only the late
    // one; a repeated text would change the count checked below.
    writer->Finish(m);
    writer->Commit();
  }
  const Decoded d = Decode(path);
  EXPECT_TRUE(d.pixels == pixels);
  EXPECT_EQ(d.metadata.icc_name, m.icc_name);
  EXPECT_EQ(d.metadata.icc_profile, m.icc_profile);
  EXPECT_FALSE(d.metadata.srgb_intent);
  ASSERT_TRUE(d.metadata.density);
  EXPECT_EQ(d.metadata.density->x, 3780u);
  EXPECT_EQ(d.metadata.density->y, 3780u);
  EXPECT_TRUE(d.metadata.density->per_metre);
  EXPECT_EQ(d.metadata.exif, m.exif);
  // Has to stop the test on a mismatch, because the loop indexes both lists.
  ASSERT_EQ(d.metadata.texts.size(), m.texts.size());
  for (std::size_t i = 0; i < m.texts.size(); ++i) {
    const TextEntry& want = m.texts[i];
    const TextEntry& got = d.metadata.texts[i];
    SCOPED_TRACE(want.keyword);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.keyword, want.keyword);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.compressed, want.compressed);
    EXPECT_EQ(got.language, want.language);
    EXPECT_EQ(got.translated_keyword, want.translated_keyword);
    EXPECT_EQ(got.after_image, want.after_image);
  }
  // Position of the first chunk of a type. A missing type gives the length of the list, so a
  // metadata chunk that was not written fails the comparison with IDAT.
  const auto at = [&d](const char* type) {
    return std::find(d.chunks.begin(), d.chunks.end(), type) - d.chunks.begin();
  };
  EXPECT_LT(at("iCCP"), at("IDAT"));
  EXPECT_LT(at("eXIf"), at("IDAT"));
  EXPECT_LT(at("tEXt"), at("IDAT"));
  EXPECT_EQ(d.chunks.end()[-2], "tEXt");  // the after-image text
  EXPECT_EQ(d.chunks.back(), "IEND");
}

TEST_F(WriterTest, ColourChunksWithoutAProfile) {
  struct Case {
    int channels;
    std::optional<uint8_t> intent;
    uint32_t gamma;
  };
  const std::array<uint32_t, 8> srgb_points = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  for (const Case& c : {Case{3, 1, 45455}, Case{1, std::nullopt, 100000}, Case{4, 3, 45455}}) {
    SCOPED_TRACE(c.channels);
    const ImageFormat f{9, 5, c.channels};
    ImageMetadata m;
    m.srgb_intent = c.intent;
    m.gamma = c.gamma;
    // A grey image gets no chromaticities, and the comparison below then expects the field to be
    // empty after reading too.
    if (f.colour()) m.chromaticities = srgb_points;
    const std::string path = In("colour.png");
    Write(path, f, PhotoRows(f, 3), m);
    const Decoded d = Decode(path);
    EXPECT_EQ(d.metadata.srgb_intent, c.intent);
    EXPECT_EQ(d.metadata.gamma, c.gamma);
    EXPECT_EQ(d.metadata.chromaticities, m.chromaticities);
    EXPECT_TRUE(d.metadata.icc_profile.empty());
    EXPECT_EQ(std::count(d.chunks.begin(), d.chunks.end(), "iCCP"), 0);
  }
}

TEST_F(WriterTest, RefusesNamesOtherThanPngOrJpegBeforeCreatingAnything) {
  const ImageFormat f{4, 4, 3};
  for (const char* name : {"out.png.tmp", "out", "png", "out.pn", "out.jpe", "out.gif"}) {
    EXPECT_THROW(huehost::CreateWriter(In(name), f, {}, {}), HostError) << name;
  }
  EXPECT_TRUE(Listing().empty());
  Write(In("UPPER.PNG"), f, PhotoRows(f, 4));
  EXPECT_EQ(Listing(), std::vector<std::string>{"UPPER.PNG"});
}

TEST_F(WriterTest, LeavesNothingUncommitted) {
  const ImageFormat f{300, 4000, 3};
  const std::vector<uint8_t> pixels = PhotoRows(f, 5);
  {
    // All rows written and finished, but never committed: the end of the scope destroys the
    // writer, which has to take its output away.
    auto writer = WriteRowsOf(In("finished.png"), f, pixels, {}, {-1, 4});
    writer->Finish({});
  }
  {
    auto writer = CreatePng(In("halfway.png"), f, {}, {-1, 4});
    // Dropped after 2000 of 4000 rows, without Finish, so the destructor has to cope with an image
    // cut short while several threads are in use.
    writer->WriteRows(pixels.data(), f.row_bytes(), f.height / 2);
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(WriterTest, ALinkKeepsPointingAtTheReplacedFile) {
  const ImageFormat f{5, 6, 4};
  const std::vector<uint8_t> pixels = PhotoRows(f, 6);
  fs::create_directories(dir_ / "a" / "b");
  std::ofstream(dir_ / "real.png") << "old";
  // A chain of relative links, each relative to its own directory.
  fs::create_symlink("../real.png", dir_ / "a" / "second.png");
  fs::create_symlink("a/second.png", dir_ / "first.png");
  Write(In("first.png"), f, pixels);
  EXPECT_TRUE(fs::is_symlink(dir_ / "first.png"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "a" / "second.png"));
  // The picture has to arrive at the end of the chain, first.png to a/second.png to real.png, in
  // place of the old text.
  EXPECT_TRUE(Decode(In("real.png")).pixels == pixels);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a", "a/b", "a/second.png", "first.png", "real.png"}));
}

TEST_F(WriterTest, KeepsAnExistingFilesModeAndGivesANewOneTheUmasks) {
  const ImageFormat f{3, 3, 1};
  const std::string path = In("kept.png");
  std::ofstream(path) << "old";
  // Set by chmod because the mode at creation depends on the umask of whoever runs the test.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  Write(path, f, PhotoRows(f, 7));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // 0666 without the bits of 027 is 0640. The umask belongs to the whole process, so it is put
  // back before an assertion can leave the test.
  const mode_t old_mask = umask(027);
  Write(In("new.png"), f, PhotoRows(f, 7));
  umask(old_mask);
  ASSERT_EQ(stat(In("new.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(WriterTest, AFailureNamesTheFileAndTheReason) {
  const ImageFormat f{3, 3, 1};
  const std::string path = In("missing/out.png");
  try {
    CreatePng(path, f, {}, {});
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    // The whole message is compared: the path asked for, the directory where the file could not be
    // created and the system's text for the error.
    EXPECT_EQ(std::string(e.what()), "cannot write " + path + ": cannot create a file in " + In("missing") +
                                         ": No such file or directory");
  }
}

// A rename would put a file in place of a device: it is written through the
// link, in place, and the link stays.
TEST_F(WriterTest, ADeviceIsWrittenInPlace) {
  fs::create_symlink("/dev/null", dir_ / "null.png");
  // Nothing can be read back from /dev/null, so the checks are that no file was left beside the
  // link and that the link was not replaced.
  Write(In("null.png"), {3, 3, 1}, std::vector<uint8_t>(9, 7));
  EXPECT_EQ(Listing(), std::vector<std::string>{"null.png"});
  EXPECT_TRUE(fs::is_symlink(dir_ / "null.png"));
}

// Tables made for the image while the coefficients it holds for them fit
// the bound (6 bytes a pixel with whole chroma, 3 at 4:2:0, 2 for grey),
// JPEG's standard ones past it, named in the note.
TEST(JpegTables, AreStandardOnlyPastTheMemoryBound) {
  ImageMetadata quarter_chroma;
  quarter_chroma.jpeg_sampling = ImageMetadata::Sampling{2, 2};
  struct Case {
    ImageFormat format;
    const ImageMetadata* metadata;
    int quality;
    const char* megabytes;  // in the note; null: tables made for the image
  } const cases[] = {
      {{6000, 4000, 3}, nullptr, -1, nullptr},
      {{9500, 9500, 3}, nullptr, -1, " 516 MiB "},
      {{9500, 9500, 3}, nullptr, 85, nullptr},
      {{9500, 9500, 3}, &quarter_chroma, 95, nullptr},
      {{13500, 13500, 3}, &quarter_chroma, 95, " 521 MiB "},
      {{16400, 16400, 1}, nullptr, 92, " 513 MiB "},
  };
  // Worked from the bytes a pixel: 9500 * 9500 * 6 is 516 MiB and past the bound, while the same
  // image at 3 bytes takes 258 MiB and fits. 13500 squared at 3 bytes gives 521 MiB, and 16400
  // squared at 2 bytes gives 513.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format.width << "x" << c.format.height << "x" << c.format.channels);
    const std::string reason =
        huehost::JpegStandardTablesReason(c.format, c.metadata ? *c.metadata : ImageMetadata{}, c.quality);
    // An empty reason means that tables are made for the image.
    EXPECT_EQ(reason.empty(), c.megabytes == nullptr) << reason;
    if (c.megabytes) {
      // The blanks round the number in the table keep it from matching the end of a longer one.
      EXPECT_NE(reason.find(c.megabytes), std::string::npos) << reason;
    }
  }
}

}  // namespace
