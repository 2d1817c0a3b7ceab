// The Windows reader (WIC) against the zlib writer: every channel layout read
// back in bands on another thread than the one that opened it, the metadata
// that survives, names outside the ANSI code page, and damaged files refused.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "host_error.h"
#include "formats/image_readers.h"
#include "formats/image_writers.h"
#include "windows_text.h"

namespace {

namespace fs = std::filesystem;
using namespace huehost;

// Gives each test its own working directory, named after its suite and test, under the current
// directory. It is emptied on every call, so a test must call it once and keep the result; a
// second call would delete what the test has written. It needs a running test, as the name comes
// from current_test_info().
std::string Dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized tests have slashes in both names: Layouts/WindowsRoundTrip and
  // GivesBackTheRowsWritten/grey become the single directory
  // Layouts_WindowsRoundTrip.GivesBackTheRowsWritten_grey.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const fs::path dir = fs::u8path("windows_io_work") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.generic_u8string();
}

// Repeatable noise: the same format and seed give the same bytes, so a test can call it again for
// the expected rows instead of keeping them.
std::vector<uint8_t> Rows(const ImageFormat& f, uint32_t seed) {
  std::vector<uint8_t> rows(f.row_bytes() * f.height);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Unsigned arithmetic wraps, which the generator relies on. The byte is taken from bits 16 to
    // 23, as the low bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    rows[i] = static_cast<uint8_t>(seed >> 16);
  }
  return rows;
}

// Writes a whole image in one band. The writer is destroyed on return, so callers may open, damage
// or replace the path straight away. A HostError from any step passes through to the caller, which
// the test with a held file relies on.
void Write(const std::string& path, const ImageFormat& f, const std::vector<uint8_t>& rows,
           const ImageMetadata& metadata = {}) {
  const std::unique_ptr<ImageWriter> writer = CreatePng(path, f, metadata, WriteOptions{});
  writer->WriteRows(rows.data(), f.row_bytes(), f.height);
  writer->Finish({});
  writer->Commit();
}

// Opened here, read on another thread, in bands of `band` rows.
std::vector<uint8_t> ReadBack(const std::string& path, const ImageFormat& expected, uint32_t band) {
  const std::unique_ptr<ImageReader> reader = OpenImage(path);
  // EXPECT rather than ASSERT, as ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(reader->format().width, expected.width);
  EXPECT_EQ(reader->format().height, expected.height);
  EXPECT_EQ(reader->format().channels, expected.channels);
  // Sized by what the reader reports, not by what was expected, so a wrong format fails the checks
  // above without overrunning the buffer.
  std::vector<uint8_t> rows(reader->format().row_bytes() * reader->format().height);
  std::thread worker([&] {
    const ImageFormat& f = reader->format();
    for (uint32_t y = 0; y < f.height; y += band) {
      // The last band is cut to the rows that remain: 9 rows in bands of 4 are read as 4, 4 and 1.
      reader->ReadRows(rows.data() + y * f.row_bytes(), f.row_bytes(), std::min(band, f.height - y));
    }
    reader->Finish();
  });
  // The worker writes into rows and uses reader by reference, so it has to end before either goes
  // away.
  worker.join();
  return rows;
}

// Reads through a path made from UTF-8, as a narrow name would be taken in the ANSI code page. A
// file that cannot be opened gives an empty vector.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the file can be opened next.
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(fs::u8path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

struct Layout {
  // Ends the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores.
  const char* name;
  uint32_t width, height;
  int channels;
  uint32_t band;
};

// The bands cover a short last one (9 rows by 4, 7 rows by 3), the whole image in one call (8 by
// 8) and single rows.
const Layout kLayouts[] = {
    {"grey", 17, 9, 1, 4},
    {"grey_alpha", 13, 7, 2, 3},
    {"rgb", 31, 8, 3, 8},
    {"rgba_one_row_bands", 5, 6, 4, 1},
    {"one_pixel", 1, 1, 3, 1},
};

class WindowsRoundTrip : public testing::TestWithParam<Layout> {};

TEST_P(WindowsRoundTrip, GivesBackTheRowsWritten) {
  const Layout& l = GetParam();
  const ImageFormat f{l.width, l.height, l.channels};
  const std::string path = Dir() + "/in.png";
  // The seed differs for each layout, for example 17 * 7 + 1 = 120 for grey and 31 * 7 + 3 = 220
  // for rgb.
  const std::vector<uint8_t> rows = Rows(f, l.width * 7 + l.channels);
  Write(path, f, rows);
  EXPECT_EQ(ReadBack(path, f, l.band), rows);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowsRoundTrip, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST(WindowsNames, ReadsAndWritesNamesOutsideTheAnsiCodePage) {
  const std::string dir = Dir();
  const ImageFormat f{6, 4, 3};
  const std::vector<uint8_t> rows = Rows(f, 9);
  // The u8 literals join a std::string because they are plain char in C++17; with C++20's char8_t
  // this would not compile.
  const std::string in = dir + u8"/色相.png", out = dir + u8"/出力 ä.png";
  Write(in, f, rows);
  // Asks the file system itself: a writer and a reader that garbled the name in the same way would
  // still pass the round trip.
  ASSERT_TRUE(fs::exists(fs::u8path(in)));
  EXPECT_EQ(ReadBack(in, f, 4), rows);
  Write(out, f, rows);
  EXPECT_EQ(ReadBack(out, f, 4), rows);
}

// A small ICC profile that the PNG decoders accept: a display profile
// header, its white point, and a private tag of noise, since libpng refuses
// an iCCP chunk shorter than about 90 bytes.
std::vector<uint8_t> SmallProfile() {
  // 128 bytes of header and 4 of tag count, two 12-byte tag entries, the 20-byte white point and
  // 200 bytes of noise: 376. Offsets 156 and 176 below follow from this, so a change to one part
  // moves the rest.
  const std::size_t size = 132 + 2 * 12 + 20 + 200;
  std::vector<uint8_t> p(size, 0);
  // The low half of the big-endian size field: 376 is 1 * 256 + 120. The upper two bytes stay
  // zero, which holds below 65536.
  p[2] = size >> 8;
  p[3] = size & 0xFF;
  p[8] = 2;
  p[9] = 0x10;
  std::memcpy(&p[12], "mntrRGB XYZ ", 12);
  std::memcpy(&p[36], "acsp", 4);
  // X, Y and Z as big-endian 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, then 1.0, and 0xD32D /
  // 65536 is 0.8249.
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&p[68], d50, 12);
  p[131] = 2;
  // Each entry is a signature, an offset and a size: the white point is 20 bytes at 156, the noise
  // 200 bytes at 176, ending exactly at 376.
  const uint8_t tags[24] = {'w', 't', 'p', 't', 0, 0, 0, 156, 0, 0, 0, 20,
                            'h', 'u', 'e', 'h', 0, 0, 0, 176, 0, 0, 0, 200};
  std::memcpy(&p[132], tags, 24);
  std::memcpy(&p[156], "XYZ ", 4);
  std::memcpy(&p[164], d50, 12);
  uint32_t noise = 7;
  // The profile is deflated inside iCCP; noise hardly shrinks, whereas zeros would leave the chunk
  // too short.
  for (std::size_t i = 176; i < size; ++i) {
    noise = noise * 1103515245u + 12345u;
    p[i] = static_cast<uint8_t>(noise >> 16);
  }
  return p;
}

TextEntry Text(TextEntry::Kind kind, const char* keyword, const char* text, bool compressed = false,
               const char* language = "", const char* translated = "") {
  TextEntry t;
  t.kind = kind;
  t.keyword = keyword;
  t.text = text;
  t.compressed = compressed;
  t.language = language;
  t.translated_keyword = translated;
  return t;
}

void ExpectSameTexts(const std::vector<TextEntry>& got, const std::vector<TextEntry>& want) {
  // Guards the indexing below. It returns from this helper only, so the calling test goes on to
  // its remaining checks.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].keyword, want[i].keyword) << i;
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_EQ(got[i].compressed, want[i].compressed) << i;
    EXPECT_EQ(got[i].language, want[i].language) << i;
    EXPECT_EQ(got[i].translated_keyword, want[i].translated_keyword) << i;
  }
}

// What the reader hands on from WIC: under Wine, iCCP through the colour
// contexts, pHYs through the resolution, tEXt, gAMA and cHRM parsed, and
// sRGB, zTXt, iTXt and eXIf as raw chunks. Where texts stood (before or after
// the image data) is not told apart.
TEST(WindowsMetadata, CarriesProfileDensityTextsAndExif) {
  const std::string path = Dir() + "/meta.png";
  const ImageFormat f{8, 3, 3};
  ImageMetadata m;
  m.icc_name = "small profile";
  m.icc_profile = SmallProfile();
  // The two axes differ so that a swap would show, and the values must come back as the exact
  // integers.
  m.density = ImageMetadata::Density{2835, 5670, true};
  // The single byte E9 is Latin-1, not valid UTF-8, so this fails if the text is converted on the
  // way.
  m.texts = {Text(TextEntry::Kind::kText, "Comment", "caf\xE9 latin-1"),
             Text(TextEntry::Kind::kCompressedText, "Description", "zipped words"),
             Text(TextEntry::Kind::kInternationalText, "XML:com.adobe.xmp", u8"<x:xmpmeta>色</x:xmpmeta>"),
             Text(TextEntry::Kind::kInternationalText, "Title", u8"色相", true, "ja", u8"題名")};
  // The smallest TIFF structure: big-endian mark, 42, the first directory at offset 8, and a count
  // of zero entries there.
  m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  Write(path, f, Rows(f, 3), m);
  const std::unique_ptr<ImageReader> reader = OpenImage(path);
  const ImageMetadata& got = reader->metadata();
  EXPECT_EQ(got.icc_profile, m.icc_profile);
  EXPECT_EQ(got.icc_name, m.icc_name);
  ASSERT_TRUE(got.density.has_value());
  EXPECT_EQ(got.density->x, 2835u);
  EXPECT_EQ(got.density->y, 5670u);
  EXPECT_TRUE(got.density->per_metre);
  ExpectSameTexts(got.texts, m.texts);
  EXPECT_EQ(got.exif, m.exif);
}

TEST(WindowsMetadata, CarriesSrgbGammaAndChromaticities) {
  const std::string path = Dir() + "/colour.png";
  const ImageFormat f{4, 2, 1};
  ImageMetadata m;
  m.srgb_intent = 1;
  m.gamma = 45455;
  // White, red, green and blue as x, y pairs times 100000, so 31270 is 0.3127; the gamma above is
  // 1 / 2.2 on the same scale.
  m.chromaticities = std::array<uint32_t, 8>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  Write(path, f, Rows(f, 4), m);
  // A copy, not a reference: the reader is a temporary that is gone at the end of this statement.
  const ImageMetadata got = OpenImage(path)->metadata();
  EXPECT_EQ(got.srgb_intent, m.srgb_intent);
  EXPECT_EQ(got.gamma, m.gamma);
  EXPECT_EQ(got.chromaticities, m.chromaticities);
  // What was not written must be reported as absent, not filled in with a default.
  EXPECT_FALSE(got.density.has_value());
  EXPECT_TRUE(got.icc_profile.empty());
  EXPECT_TRUE(got.texts.empty());
}

// A text that Wine hands over as a raw chunk is dropped when its CRC does
// not match, as libpng drops it; the others stay.
TEST(WindowsMetadata, DropsARawTextWhoseCrcIsWrong) {
  const std::string path = Dir() + "/texts.png";
  const ImageFormat f{4, 2, 3};
  ImageMetadata m;
  m.texts = {Text(TextEntry::Kind::kInternationalText, "Title", "damaged"),
             Text(TextEntry::Kind::kInternationalText, "Author", "kept")};
  Write(path, f, Rows(f, 6), m);
  std::vector<uint8_t> file = Bytes(path);
  const std::string all(file.begin(), file.end());
  // Type and keyword together pick out the first text's chunk. Changing one letter leaves its
  // length as it was, so the chunk after it is still found.
  const std::size_t title = all.find("iTXtTitle");
  ASSERT_NE(title, std::string::npos);
  file[title + 4] ^= 0x20;  // "title": the body no longer matches its CRC
  Put(path, file);
  ExpectSameTexts(OpenImage(path)->metadata().texts, {m.texts[1]});
}

// Puts `chunk_body` back with a CRC that matches it.
void Recrc(std::vector<uint8_t>& file, std::size_t type_at, std::size_t body_size) {
  // The CRC covers the 4-byte type and the body but not the length before them, and it is stored
  // right after the body, high byte first.
  const uLong crc = crc32(0, file.data() + type_at, static_cast<uInt>(4 + body_size));
  for (int k = 0; k < 4; ++k) file[type_at + 4 + body_size + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
}

struct Damage {
  const char* name;
  // Gets the offset of the letters IDAT and the size of the body, which starts 4 bytes later. It
  // may resize the file.
  void (*apply)(std::vector<uint8_t>& file, std::size_t idat_type_at, std::size_t idat_size);
  const char* message;  // what follows "<path>: "
};

const Damage kDamages[] = {
    {"flipped_image_data_byte", [](std::vector<uint8_t>& f, std::size_t at, std::size_t n) { f[at + 4 + n / 2] ^= 1; },
     "damaged"},
    {"wrong_zlib_checksum",
     [](std::vector<uint8_t>& f, std::size_t at, std::size_t n) {
       // The last byte of the image data belongs to zlib's Adler-32. With the chunk's CRC made
       // right again, only the zlib check can notice the change.
       f[at + 4 + n - 1] ^= 1;
       Recrc(f, at, n);
     },
     "damaged"},
    {"cut_in_half", [](std::vector<uint8_t>& f, std::size_t, std::size_t) { f.resize(f.size() / 2); }, "damaged"},
    {"cut_before_iend", [](std::vector<uint8_t>& f, std::size_t, std::size_t) { f.resize(f.size() - 12); },
     "damaged"},
    {"not_an_image", [](std::vector<uint8_t>& f, std::size_t, std::size_t) { f.assign(40, 'x'); },
     "not a PNG or JPEG file"},
};

class WindowsDamage : public testing::TestWithParam<Damage> {};

TEST_P(WindowsDamage, IsRefusedNamingTheFile) {
  const std::string dir = Dir();
  const ImageFormat f{40, 30, 3};
  Write(dir + "/good.png", f, Rows(f, 5));
  std::vector<uint8_t> file = Bytes(dir + "/good.png");
  const std::string all(file.begin(), file.end());
  const std::size_t idat = all.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // The chunk's big-endian length stands just before its type. Each high byte is widened before
  // its shift, as a byte promoted to int could overflow at 24 bits.
  const std::size_t size = (std::size_t{file[idat - 4]} << 24) | (std::size_t{file[idat - 3]} << 16) |
                           (std::size_t{file[idat - 2]} << 8) | file[idat - 1];
  GetParam().apply(file, idat, size);
  const std::string path = dir + u8"/壊れ.png";
  Put(path, file);
  try {
    ReadBack(path, f, 8);
    FAIL() << "read without complaint";
  } catch (const HostError& e) {
    // rfind from position 0 gives 0 only if the message starts with this text; further detail may
    // follow it.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": " + GetParam().message, 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsDamage, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A caller's slip is the host's one-line error, as on Linux.
TEST(WindowsDamage, ReadingPastTheLastRowIsAHostError) {
  const std::string path = Dir() + "/small.png";
  const ImageFormat f{4, 2, 3};
  Write(path, f, Rows(f, 3));
  const std::unique_ptr<ImageReader> reader = OpenImage(path);
  // Room for the three rows asked for, so a reader that failed to refuse would still write inside
  // the buffer.
  std::vector<uint8_t> rows(f.row_bytes() * 3);
  try {
    reader->ReadRows(rows.data(), f.row_bytes(), 3);
    FAIL() << "read three rows of two";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), path + ": read past the last row");
  }
}

TEST(WindowsDamage, MissingFileIsRefusedNamingIt) {
  const std::string path = Dir() + u8"/無い.png";
  try {
    OpenImage(path);
    FAIL() << "opened a missing file";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot read " + path, 0), 0u) << e.what();
  }
}

// An input, once its reader is gone, may be replaced by the output, as on
// Linux: the reader leaves no handle open behind it.
TEST(WindowsReplace, AnInputIsReplacedOnceItsReaderIsGone) {
  const std::string path = Dir() + "/in.png";
  const ImageFormat f{5, 3, 3};
  Write(path, f, Rows(f, 1));
  {
    // The inner scope destroys the reader before the file is written again.
    const std::unique_ptr<ImageReader> reader = OpenImage(path);
    std::vector<uint8_t> rows(f.row_bytes() * f.height);
    reader->ReadRows(rows.data(), f.row_bytes(), f.height);
    reader->Finish();
  }
  Write(path, f, Rows(f, 2));
  EXPECT_EQ(ReadBack(path, f, 3), Rows(f, 2));
}

// A file another program holds open is named as the cause, not as a denial.
TEST(WindowsReplace, AFileOpenElsewhereIsNamedAsTheCause) {
  const std::string path = Dir() + "/held.png";
  const ImageFormat f{5, 3, 1};
  Write(path, f, Rows(f, 1));
  // Shares reading but not deletion, so Windows refuses to replace the file while this handle is
  // open.
  HANDLE held = CreateFileW(hueh::WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    Write(path, f, Rows(f, 2));
    // Not FAIL(), which would return at once and leave the handle open.
    ADD_FAILURE() << "replaced a file open elsewhere";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + path + ": it is open in another program, which keeps it from being replaced");
  }
  CloseHandle(held);
}

// A device is written in place, as nothing can be renamed over it.
TEST(WindowsReplace, ADeviceIsWrittenInPlace) {
  const ImageFormat f{5, 3, 3};
  const std::vector<uint8_t> rows = Rows(f, 3);
  WriteOptions options;
  // A device name has no extension that could tell the format, so it is given outright.
  options.format = OutputFormat::kPng;
  for (const char* device : {"NUL", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    const std::unique_ptr<ImageWriter> writer = CreatePng(device, f, {}, options);
    writer->WriteRows(rows.data(), f.row_bytes(), f.height);
    writer->Finish({});
    writer->Commit();
  }
  // NUL has no directory part, so a temporary file left beside it would be in the current
  // directory.
  for (const fs::directory_entry& e : fs::directory_iterator(fs::current_path())) {
    EXPECT_NE(e.path().filename().string().rfind(".huehost-", 0), 0u) << e.path();
  }
}

}  // namespace
