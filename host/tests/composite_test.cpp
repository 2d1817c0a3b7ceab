// huehost blend and merge write the bytes the library makes of the same rows.
#include <gtest/gtest.h>

#include <ostream>

#include "fixtures.h"
#include "host_run.h"
#include "library_reference.h"

namespace {

using namespace huehost_test;

// One case of the parameterised tests. A channel count of 1 is grey, 2 grey with alpha, 3 colour
// and 4 colour with alpha.
struct Layers {
  const char* name;
  int width, height;
  int base_channels, slider_channels;
  int alpha_channels;  // 0: no --alpha
};

// Colour and grey bases, with and without alpha, odd widths, and slider
// layers of every kind (the slider byte is grey, or blue of a colour layer).
const Layers kLayers[] = {
    {"rgb_grey_slider", 16, 6, 3, 1, 0},
    {"rgba_grey_slider", 16, 6, 4, 1, 0},
    {"rgb_rgb_slider_odd_width", 7, 5, 3, 3, 0},
    {"rgba_rgba_slider_odd_width", 13, 3, 4, 4, 0},
    {"rgb_grey_alpha_slider", 9, 4, 3, 2, 0},
    {"grey_grey_slider", 11, 4, 1, 1, 0},
    {"grey_alpha_rgb_slider", 5, 7, 2, 3, 0},
    {"one_pixel", 1, 1, 3, 1, 0},
    {"rgb_alpha_from_grey", 15, 4, 3, 1, 1},
    {"rgba_alpha_from_rgb", 6, 6, 4, 1, 3},
    {"grey_alpha_from_grey_slider_stride_3", 9, 3, 1, 3, 1},
    {"grey_alpha_over_own_alpha_slider_stride_4", 7, 5, 2, 4, 2},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Layers& c, std::ostream* os) { *os << c.name; }

// Each case writes its layers as PNG files and keeps the same pictures in memory, so the host and
// the library start from equal pixels. A test runs the arguments made by Call, then hands the
// library's result to ExpectWritten.
class HostComposite : public testing::TestWithParam<Layers> {
 protected:
  void SetUp() override {
    const Layers& l = GetParam();
    dir_ = TestDir();
    base_ = MakePicture(l.width, l.height, l.base_channels, 1);
    slider_ = MakePicture(l.width, l.height, l.slider_channels, 2);
    ASSERT_TRUE(WritePng(dir_ + "/base.png", base_));
    ASSERT_TRUE(WritePng(dir_ + "/slider.png", slider_));
    // Without an alpha layer alpha_ stays empty and no file is written; Call then leaves out
    // --alpha, and the merge test passes the library a null pointer.
    if (l.alpha_channels) {
      alpha_ = MakePicture(l.width, l.height, l.alpha_channels, 3);
      ASSERT_TRUE(WritePng(dir_ + "/alpha.png", alpha_));
    }
  }

  std::vector<std::string> Call(const char* command) const {
    std::vector<std::string> args = {command, dir_ + "/base.png", dir_ + "/slider.png", dir_ + "/out.png"};
    // The host refuses --alpha outside merge, so a case with an alpha layer still runs a plain
    // blend, and its expected picture leaves alpha_ out.
    if (GetParam().alpha_channels && std::string(command) == "merge") {
      args.insert(args.end(), {"--alpha", dir_ + "/alpha.png"});
    }
    return args;
  }

  void ExpectWritten(const Picture& expected) const {
    const Picture out = ReadPng(dir_ + "/out.png");
    // The shape is checked first, so that a wrong size is reported as such and not as a long
    // mismatch of bytes. A failed ASSERT returns only from this helper, so a caller should do
    // nothing afterwards that relies on its passing.
    ASSERT_EQ(out.width, expected.width);
    ASSERT_EQ(out.height, expected.height);
    ASSERT_EQ(out.channels, expected.channels);
    EXPECT_EQ(out.pixels, expected.pixels);
  }

  std::string dir_;
  Picture base_, slider_, alpha_;
};

TEST_P(HostComposite, BlendGivesTheLibrarysBytesInBasesColourType) {
  const HostResult r = RunHost(dir_, Call("blend"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ExpectWritten(LibraryBlend(base_, slider_));
}

TEST_P(HostComposite, MergeGivesTheLibrarysBytesWithAlpha) {
  const HostResult r = RunHost(dir_, Call("merge"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ExpectWritten(LibraryMerge(base_, slider_, GetParam().alpha_channels ? &alpha_ : nullptr));
}

// The case's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layers, HostComposite, testing::ValuesIn(kLayers),
                         [](const testing::TestParamInfo<Layers>& info) { return std::string(info.param.name); });

// The library changes something in these fixtures, so equality with it is
// not equality with the input.
TEST(HostComposite, FixturesAreChangedByTheLibrary) {
  const Picture base = MakePicture(16, 6, 3, 1);
  EXPECT_NE(LibraryBlend(base, MakePicture(16, 6, 1, 2)).pixels, base.pixels);
}

// Tall enough for several bands of rows in flight at once.
TEST(HostThreads, OneAndEightThreadsWriteTheSameFile) {
  const std::string dir = TestDir();
  // The three pictures share one size because the host refuses layers whose sizes differ.
  const Picture base = MakePicture(101, 2600, 4, 5);
  const Picture grey = MakePicture(101, 2600, 2, 6);
  const Picture slider = MakePicture(101, 2600, 1, 7);
  ASSERT_TRUE(WritePng(dir + "/base.png", base));
  ASSERT_TRUE(WritePng(dir + "/grey.png", grey));
  ASSERT_TRUE(WritePng(dir + "/slider.png", slider));
  for (const char* command : {"blend", "merge"}) {
    for (const char* input : {"base.png", "grey.png"}) {
      std::vector<std::vector<uint8_t>> files;
      for (const char* threads : {"1", "8"}) {
        const HostResult r = RunHost(dir, {command, "--threads", threads, dir + "/" + input, dir + "/slider.png",
                                           dir + "/out.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The second run overwrites out.png, so its bytes are kept after each run.
        files.push_back(ReadBytes(dir + "/out.png"));
      }
      // Whole files are compared, not just pixels, so the number of threads must not show even in
      // how the PNG data is compressed.
      EXPECT_EQ(files[0], files[1]) << command << " " << input;
      // The std::string on one side makes these comparisons look at the text; two char pointers
      // would compare addresses.
      const Picture in = input == std::string("base.png") ? base : grey;
      const Picture expected =
          command == std::string("blend") ? LibraryBlend(in, slider) : LibraryMerge(in, slider, nullptr);
      // The file on disk is the one from eight threads. The comparison above ties it to the file
      // from one thread, so decoding it once serves for both.
      EXPECT_EQ(ReadPng(dir + "/out.png").pixels, expected.pixels) << command << " " << input;
    }
  }
}

}  // namespace
