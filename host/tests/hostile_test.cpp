// Hostile files: each is refused with one line naming the file and the
// fault, in bounded memory, however much its header or metadata claims.
#include <gtest/gtest.h>
#include <sys/resource.h>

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
struct Hostile {
  const char* name;
  std::function<Bytes()> make;
  std::vector<std::string> args;  // "@h" the hostile file, "@b" an 8x4 base, "@s" an 8x4 slider, "@o" the output
  const char* fault;              // what the one line says after "<file>: ", or, as "@o...", after "cannot write <out>"
  const char* wic_fault;          // the same through WIC, "" for any fault, or null where its codec judges
  bool untouched_pages = false;   // bounded only while memory allocated and never written stays unused
};

// ThreadSanitizer's calloc writes every page it hands out.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCallocTouchesPages = true;
#else
constexpr bool kCallocTouchesPages = false;
#endif

const char kPaletteFault[] = "damaged: palette index 5 past";
const char kCutFault[] = "truncated: the file ends inside IEND";
const char kShortFault[] = "damaged: corrupt image data (IDAT stream too short)";
const char kJpegFault[] = "damaged: Corrupt JPEG data: premature end of data segment";

const Hostile kHostile[] = {
    {"palette_index_as_base", PaletteIndexPastPlte, {"blend", "@h", "@s", "@o"}, kPaletteFault, nullptr},
    {"palette_index_as_slider", PaletteIndexPastPlte, {"blend", "@b", "@h", "@o"}, kPaletteFault, nullptr},
    {"palette_index_as_mask", PaletteIndexPastPlte, {"merge", "@b", "@s", "@o", "--alpha", "@h"}, kPaletteFault,
     nullptr},
    {"iend_crc_cut_1", [] { return CutInsideIendCrc(1); }, {"blend", "@h", "@s", "@o"}, kCutFault, kCutFault},
    {"iend_crc_cut_4", [] { return CutInsideIendCrc(4); }, {"blend", "@h", "@s", "@o"}, kCutFault, kCutFault},
    {"interlaced_40000", [] { return HugeInterlaced(40000); }, {"blend", "@h", "@h", "@o"},
     "damaged: corrupt image data (IDAT stream too short)", ""},
    {"interlaced_100000", [] { return HugeInterlaced(100000); }, {"blend", "@h", "@h", "@o"}, "does not fit in memory",
     ""},
    {"iccp_bomb", [] { return MetadataBomb("iCCP", std::size_t{64} << 20); }, {"blend", "@h", "@s", "@o"},
     "refused: its iCCP chunk inflates", "refused: its iCCP chunk inflates"},
    {"ztxt_bomb", [] { return MetadataBomb("zTXt", std::size_t{64} << 20); }, {"blend", "@h", "@s", "@o"},
     "refused: its zTXt chunk inflates", "refused: its zTXt chunk inflates"},
    {"itxt_bomb", [] { return MetadataBomb("iTXt", std::size_t{64} << 20); }, {"blend", "@h", "@s", "@o"},
     "refused: its iTXt chunk inflates", "refused: its iTXt chunk inflates"},
    {"row_past_4_gib", RowPast4GiB, {"blend", "@h", "@h", "@o"}, "its rows of 1431655766 pixels", ""},
    // Rows that the header claims and the data never fills cost nothing.
    {"grey_2_30_by_1", [] { return WideRows(1u << 30, 1, 0, false); }, {"blend", "@h", "@h", "@o"}, kShortFault, "",
     true},
    {"rgb_2_30_by_1", [] { return WideRows(1u << 30, 1, 2, false); }, {"blend", "@h", "@h", "@o"},
     "@o: no PNG can hold a 1073741824x1 image of 3 channels", "", true},
    {"grey_2_29_by_2", [] { return WideRows(1u << 29, 2, 0, false); }, {"merge", "@h", "@h", "@o"}, kShortFault, "",
     true},
    {"interlaced_grey_2_30_by_1", [] { return WideRows(1u << 30, 1, 0, true); }, {"blend", "@h", "@h", "@o"},
     kShortFault, "", true},
    // Wine's 64-bit JPEG decoder, which decodes the whole frame as it opens, crashes on this one.
    {"jpeg_65500", [] { return HugeJpegFrame(false); }, {"blend", "@h", "@h", "@o"}, kJpegFault, nullptr},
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
  const bool wic = HostDecodesWithWic();
  if (wic && !c.wic_fault) {
    std::printf("left out for the WIC host: what it accepts here is the platform codec's\n");
    GTEST_SKIP();
  }
  if (c.untouched_pages && kCallocTouchesPages) {
    std::printf("left out under ThreadSanitizer, whose calloc writes the rows the file never fills\n");
    GTEST_SKIP();
  }
  const std::string dir = TestDir();
  ASSERT_TRUE(WriteBytes(dir + "/h.png", c.make()));
  ASSERT_TRUE(WriteBytes(dir + "/b.png", SmallRgbPng()));
  ASSERT_TRUE(WritePng(dir + "/s.png", MakePicture(8, 4, 1, 2)));
  const std::set<std::string> before = FilesIn(dir);
  std::vector<std::string> args;
  for (const std::string& a : c.args) {
    args.push_back(a == "@h" ? dir + "/h.png" : a == "@b" ? dir + "/b.png" : a == "@s" ? dir + "/s.png"
                   : a == "@o" ? dir + "/out.png" : a);
  }
  const HostResult r = RunHost(dir, args);
  std::string line = wic ? c.wic_fault : c.fault;
  line = line.rfind("@o", 0) == 0 ? "cannot write " + dir + "/out.png" + line.substr(2) : dir + "/h.png: " + line;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("huehost: " + line, 0), 0u) << r.err;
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
