/*
 * Runs the merge export of the loaded plug-in on guarded rows and compares its packed output with
 * values worked out from the inputs' snapshots. Colour pixels must equal HueRotatePixel's result
 * plus an alpha byte, grey pixels are copied with their alpha, and rejected arguments must leave
 * the output alone. Walk gives each visited pixel's offset in an input row, while the output stays
 * packed whatever the strides. The buffers take their snapshot on construction, so they are built
 * before the call and checked after it.
 */
#include <gtest/gtest.h>

#include <set>

#include "guarded_buffer.h"
#include "hue_rotate.h"
#include "plugin_under_test.h"
#include "row_walk.h"

namespace {

using namespace hueh_test;

// The three input rows of a merge, each guarded so that a write to an input
// shows as well as a write outside the output.
struct MergeInputs {
  // Neighbouring seeds give the three rows different contents, so that reading one row in place of
  // another can show.
  MergeInputs(const Walk& src_walk, const Walk& slider_walk, const Walk& alpha_walk, uint32_t seed)
      : src(src_walk.size, seed), slider(slider_walk.size, seed + 1), alpha(alpha_walk.size, seed + 2) {}
  bool Untouched() const { return src.Changed().empty() && slider.Changed().empty() && alpha.Changed().empty(); }
  GuardedBuffer src, slider, alpha;
};

TEST(Merge, RejectedIndexOrModeWritesNothing) {
  // Modes 3 and 1 appear only with a nonzero index, and index 0 only with other modes, so each
  // entry has a single reason to be rejected.
  const struct { int32_t index, mode; } kRejected[] = {
      {1, 3}, {-1, 3}, {1, 1}, {-1, 1}, {0, 0}, {0, 2}, {0, 4}, {0, -1}};
  const Walk w(4, 16, 4);
  for (const auto& r : kRejected) {
    SCOPED_TRACE(testing::Message() << "index " << r.index << " mode " << r.mode);
    // Room for all 16 pixels at 4 bytes each: a merge that ran in spite of its arguments would
    // write here and show in Changed().
    GuardedBuffer out(4 * 16, 3);
    MergeInputs in(w, w, w, 4);
    Plugin().merge(out.at(0), 0, in.src.at(0), in.slider.at(0), in.alpha.at(0), 4, 4, 4, r.mode, 16,
                   r.index);
    EXPECT_TRUE(out.Changed().empty());
    EXPECT_TRUE(in.Untouched());
  }
}

TEST(Merge, ColourRowsPackBlueGreenRedAlpha) {
  uint32_t seed = 200;
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    // The position counter can wrap, so visits may differ from count; the larger of the two sizes
    // the rows for either.
    const uint32_t pixels = std::max(c.count, c.visits);
    const Walk s(c.stride, pixels, 3), sl(c.slider_stride, pixels, 1), a(c.alpha_stride, pixels, 1);
    // Steps of four keep the seeds apart: the first case uses 204 here and 205 to 207 for its
    // inputs, the next starts at 208.
    GuardedBuffer out(4 * pixels + 4, seed += 4);
    MergeInputs in(s, sl, a, seed + 1);

    Plugin().merge(out.at(0), c.position, in.src.at(s.first), in.slider.at(sl.first), in.alpha.at(a.first),
                   c.stride, c.slider_stride, c.alpha_stride, HUEH_MODE_COLOUR, c.count, HUEH_HUE_SLIDER);

    std::set<std::ptrdiff_t> written;
    for (uint32_t k = 0; k < c.visits; ++k) {
      const std::ptrdiff_t o = s.Offset(k);
      const hueh::Bgr want = hueh::HueRotatePixel(in.src.Before(o), in.src.Before(o + 1),
                                                  in.src.Before(o + 2), in.slider.Before(sl.Offset(k)));
      const uint8_t* px = out.at(4 * k);
      ASSERT_EQ(px[0], want.b) << "pixel " << k;
      ASSERT_EQ(px[1], want.g) << "pixel " << k;
      ASSERT_EQ(px[2], want.r) << "pixel " << k;
      ASSERT_EQ(px[3], in.alpha.Before(a.Offset(k))) << "pixel " << k;
      for (int i = 0; i < 4; ++i) written.insert(4 * k + i);
    }
    // A subset check, not equality: a byte overwritten with the value it already had is missing
    // from Changed().
    EXPECT_TRUE(OnlyChangedWithin(out, written));
    EXPECT_TRUE(in.Untouched());
  }
}

// Grey rows step their alpha by the slider stride, not the alpha stride.
TEST(Merge, GreyRowsPackGreyAlphaSteppedBySliderStride) {
  uint32_t seed = 300;
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    const uint32_t pixels = std::max(c.count, c.visits);
    const Walk s(c.stride, pixels, 1), a(c.slider_stride, pixels, 1);
    GuardedBuffer out(2 * pixels + 2, seed += 4);
    MergeInputs in(s, a, a, seed + 1);

    // An alpha stride that would walk far outside the alpha row if used.
    Plugin().merge(out.at(0), c.position, in.src.at(s.first), in.slider.at(a.first), in.alpha.at(a.first),
                   c.stride, c.slider_stride, 0x40000000u, HUEH_MODE_GREY, c.count, HUEH_HUE_SLIDER);

    std::set<std::ptrdiff_t> written;
    for (uint32_t k = 0; k < c.visits; ++k) {
      ASSERT_EQ(out.at(2 * k)[0], in.src.Before(s.Offset(k))) << "pixel " << k;
      ASSERT_EQ(out.at(2 * k)[1], in.alpha.Before(a.Offset(k))) << "pixel " << k;
      const std::ptrdiff_t o = 2 * static_cast<std::ptrdiff_t>(k);
      written.insert({o, o + 1});
    }
    EXPECT_TRUE(OnlyChangedWithin(out, written));
    EXPECT_TRUE(in.Untouched());
  }
}

TEST(Merge, KnownPixels) {
  const uint8_t red[4] = {0, 0, 255, 17}, grey[3] = {90, 90, 90};
  const uint8_t half = 128, alpha200 = 200, alpha7 = 7;
  uint8_t out[4];

  Plugin().merge(out, 0, red, &half, &alpha200, 4, 1, 1, HUEH_MODE_COLOUR, 1, HUEH_HUE_SLIDER);
  EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{255, 255, 0, 200}))
      << "the fourth input byte never reaches the output";

  // A grey has no hue to turn, so both ends of the slider and its middle all give back 90.
  for (int s : {0, 128, 255}) {
    const uint8_t slider = static_cast<uint8_t>(s);
    Plugin().merge(out, 0, grey, &slider, &alpha7, 3, 1, 1, HUEH_MODE_COLOUR, 1, HUEH_HUE_SLIDER);
    EXPECT_EQ((std::vector<int>(out, out + 4)), (std::vector<int>{90, 90, 90, 7})) << "S " << s;
  }

  // The slider is far from 0 on purpose: grey mode must pass 77 through whatever its value.
  const uint8_t grey77 = 77, alpha9 = 9, slider = 200;
  Plugin().merge(out, 0, &grey77, &slider, &alpha9, 1, 1, 1, HUEH_MODE_GREY, 1, HUEH_HUE_SLIDER);
  EXPECT_EQ(out[0], 77);
  EXPECT_EQ(out[1], 9);
}

// Slider stride 2 picks alpha bytes 0, 2 and 4, which are 10, 12 and 14; stepping by the alpha
// stride of 1 would give 10, 11 and 12.
TEST(Merge, GreyAlphaTakesEverySecondByteForSliderStrideTwo) {
  const uint8_t grey[3] = {1, 2, 3}, slider[6] = {}, alpha[6] = {10, 11, 12, 13, 14, 15};
  uint8_t out[6];
  Plugin().merge(out, 0, grey, slider, alpha, 1, 2, 1, HUEH_MODE_GREY, 3, HUEH_HUE_SLIDER);
  EXPECT_EQ((std::vector<int>(out, out + 6)), (std::vector<int>{1, 10, 2, 12, 3, 14}));
}

}  // namespace
