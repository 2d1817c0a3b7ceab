// Hostile files: each is refused with one line naming the file and the
// fault, in bounded memory, however much its header or metadata claims.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_run.h"

namespace {

using namespace huehost_test;
using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes Chunk(const char* type, const Bytes& data) {
  Bytes out;
  PutU32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
  return out;
}

// A zlib stream of `zeros` zero bytes, or of `data` when given.
Bytes Deflate(std::size_t zeros, const Bytes& data = {}) {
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

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A PNG of the given header whose chunks between IHDR and IEND are `body`.
Bytes Png(uint32_t width, uint32_t height, int depth, int colour_type, bool interlaced, const Bytes& body) {
  Bytes ihdr;
  PutU32(ihdr, width);
  PutU32(ihdr, height);
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colour_type), 0, 0,
                           static_cast<uint8_t>(interlaced ? 1 : 0)});
  Bytes png = kSignature;
  const Bytes head = Chunk("IHDR", ihdr), end = Chunk("IEND", {});
  png.insert(png.end(), head.begin(), head.end());
  png.insert(png.end(), body.begin(), body.end());
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 8x4 RGB, valid.
Bytes SmallRgb() {
  Bytes rows;
  for (int y = 0; y < 4; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 24; ++x) rows.push_back(static_cast<uint8_t>(x * 10 + y));
  }
  return Png(8, 4, 8, 2, false, Chunk("IDAT", Deflate(0, rows)));
}

// 8x4, 8-bit palette of two colours, one pixel of index 5.
Bytes PaletteIndexPastPlte() {
  Bytes rows;
  for (int y = 0; y < 4; ++y) {
    rows.push_back(0);
    for (int x = 0; x < 8; ++x) rows.push_back(y == 2 && x == 6 ? 5 : static_cast<uint8_t>(x & 1));
  }
  return Png(8, 4, 8, 3, false, Join({Chunk("PLTE", {255, 0, 0, 0, 0, 255}), Chunk("IDAT", Deflate(0, rows))}));
}

Bytes CutInsideIendCrc(std::size_t missing) {
  Bytes png = SmallRgb();
  png.resize(png.size() - missing);
  return png;
}

// An interlaced header of n x n with 64 bytes of image data.
Bytes HugeInterlaced(uint32_t n) {
  Bytes data = Deflate(1 << 16);
  data.resize(64);
  return Png(n, n, 8, 2, true, Chunk("IDAT", data));
}

// 8x4 RGB whose one ancillary chunk inflates to 64 MiB of zeros.
Bytes Bomb(const char* type) {
  Bytes body;
  const std::string t = type;
  if (t == "iCCP") body = {'p', 0, 0};
  if (t == "zTXt") body = {'k', 0, 0};
  if (t == "iTXt") body = {'k', 0, 1, 0, 0, 0};
  const Bytes zeros = Deflate(std::size_t{64} << 20);
  body.insert(body.end(), zeros.begin(), zeros.end());
  Bytes png = SmallRgb();
  const Bytes chunk = Chunk(type, body);
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  return png;
}

// One RGB row of 1431655766 pixels: 4 GiB and 2 bytes.
Bytes RowPast4GiB() { return Png(1431655766u, 1, 8, 2, false, Chunk("IDAT", Deflate(64))); }

struct Hostile {
  const char* name;
  std::function<Bytes()> make;
  std::vector<std::string> args;  // "@h" the hostile file, "@b" an 8x4 base, "@s" an 8x4 slider, "@o" the output
  const char* fault;              // what the one line says after "<file>: "
};

const Hostile kHostile[] = {
    {"palette_index_as_base", PaletteIndexPastPlte, {"blend", "@h", "@s", "@o"}, "damaged: palette index 5 past"},
    {"palette_index_as_slider", PaletteIndexPastPlte, {"blend", "@b", "@h", "@o"}, "damaged: palette index 5 past"},
    {"palette_index_as_mask", PaletteIndexPastPlte, {"merge", "@b", "@s", "@o", "--alpha", "@h"},
     "damaged: palette index 5 past"},
    {"iend_crc_cut_1", [] { return CutInsideIendCrc(1); }, {"blend", "@h", "@s", "@o"}, "truncated"},
    {"iend_crc_cut_4", [] { return CutInsideIendCrc(4); }, {"blend", "@h", "@s", "@o"}, "truncated"},
    {"interlaced_40000", [] { return HugeInterlaced(40000); }, {"blend", "@h", "@h", "@o"},
     "damaged: corrupt image data (IDAT stream too short)"},
    {"interlaced_100000", [] { return HugeInterlaced(100000); }, {"blend", "@h", "@h", "@o"}, "does not fit in memory"},
    {"iccp_bomb", [] { return Bomb("iCCP"); }, {"blend", "@h", "@s", "@o"}, "refused: its iCCP chunk inflates"},
    {"ztxt_bomb", [] { return Bomb("zTXt"); }, {"blend", "@h", "@s", "@o"}, "refused: its zTXt chunk inflates"},
    {"itxt_bomb", [] { return Bomb("iTXt"); }, {"blend", "@h", "@s", "@o"}, "refused: its iTXt chunk inflates"},
    {"row_past_4_gib", RowPast4GiB, {"blend", "@h", "@h", "@o"}, "its rows of 1431655766 pixels"},
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostHostileInput : public testing::TestWithParam<Hostile> {};

// The largest resident size of any child process run so far, in bytes;
// each test runs in a process of its own.
double PeakChildBytes() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

TEST_P(HostHostileInput, IsRefusedInOneLineInBoundedMemory) {
  const Hostile& c = GetParam();
  if (HostDecodesWithWic()) {
    std::printf("left out for the WIC host: what it accepts is the platform codec's\n");
    GTEST_SKIP();
  }
  const std::string dir = TestDir();
  ASSERT_TRUE(WriteBytes(dir + "/h.png", c.make()));
  ASSERT_TRUE(WriteBytes(dir + "/b.png", SmallRgb()));
  ASSERT_TRUE(WritePng(dir + "/s.png", MakePicture(8, 4, 1, 2)));
  const std::set<std::string> before = FilesIn(dir);
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    args.push_back(a == "@h" ? dir + "/h.png" : a == "@b" ? dir + "/b.png" : a == "@s" ? dir + "/s.png"
                   : a == "@o" ? dir + "/out.png" : a);
  }
  const HostResult r = RunHost(dir, args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("huehost: " + dir + "/h.png: " + c.fault, 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(FilesIn(dir), before);
  EXPECT_LT(PeakChildBytes(), 512e6);
}

INSTANTIATE_TEST_SUITE_P(Files, HostHostileInput, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// A CMYK JPEG's CMYK profile would mislabel the RGB output: it is left out,
// with a note.
TEST(HostHostileInput, CmykProfileIsLeftOutOfTheRgbOutput) {
  if (HostDecodesWithWic()) {
    std::printf("left out for the WIC host: Wine's JPEG decoder gives no colour contexts\n");
    GTEST_SKIP();
  }
  const std::string dir = TestDir();
  Bytes profile(200, 0);  // an ICC header: its colour space, and the signature
  std::memcpy(profile.data() + 16, "CMYK", 4);
  std::memcpy(profile.data() + 36, "acsp", 4);
  ASSERT_TRUE(WriteJpeg(dir + "/cmyk.jpg", MakePicture(8, 4, 4, 1), false, profile));
  ASSERT_TRUE(WritePng(dir + "/s.png", MakePicture(8, 4, 1, 2)));
  const std::string out = dir + "/out.png";
  const HostResult r = RunHost(dir, {"blend", dir + "/cmyk.jpg", dir + "/s.png", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "huehost: note: " + dir + "/cmyk.jpg has a CMYK colour profile, left out of " + out +
                       ", whose pixels are RGB\n");
  PngMetadata m;
  ASSERT_TRUE(ReadPngMetadata(out, m));
  EXPECT_TRUE(m.icc_profile.empty());
}

}  // namespace
