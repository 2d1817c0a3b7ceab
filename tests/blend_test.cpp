/*
 * Calls the exported blend on rows with known bytes and checks both what changed and what did not.
 * The table-driven test recomputes each visited pixel with HueRotatePixel from the bytes held
 * before the call, while the two hand-written cases turn pure red by a slider of 128 and expect
 * cyan.
 */
#include <gtest/gtest.h>

#include <set>

#include "guarded_buffer.h"
#include "hue_rotate.h"
#include "plugin_under_test.h"
#include "row_walk.h"

namespace {

using namespace hueh_test;

TEST(Blend, RejectedIndexOrModeTouchesNothing) {
  // The pair {0, 1} is the right index with grey mode, which blend refuses although merge accepts
  // it.
  const struct { int32_t index, mode; } kRejected[] = {
      {1, 3}, {-1, 3}, {1, 1}, {0, 1}, {0, 0}, {0, 2}, {0, 4}, {0, -1}, {-1, 1}};
  for (const auto& r : kRejected) {
    SCOPED_TRACE(testing::Message() << "index " << r.index << " mode " << r.mode);
    GuardedBuffer dst(4 * 16, 7), slider(16, 8);
    Plugin().blend(dst.at(0), 0, slider.at(0), 4, 1, r.mode, 16, r.index);
    EXPECT_TRUE(dst.Changed().empty());
    EXPECT_TRUE(slider.Changed().empty());
  }
}

TEST(Blend, TurnsExactlyThePixelsTheCounterVisits) {
  uint32_t seed = 100;
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(c.name);
    // A counter may visit fewer pixels than count, so the rows are sized for the larger number and
    // a surplus write still lands where it is noticed.
    const uint32_t pixels = std::max(c.count, c.visits);
    const Walk d(c.stride, pixels, 3), s(c.slider_stride, pixels, 1);
    GuardedBuffer dst(d.size, ++seed), slider(s.size, ++seed);

    Plugin().blend(dst.at(d.first), c.position, slider.at(s.first), c.stride, c.slider_stride, HUEH_MODE_COLOUR,
                   c.count, HUEH_HUE_SLIDER);

    std::set<std::ptrdiff_t> written;
    for (uint32_t k = 0; k < c.visits; ++k) {
      const std::ptrdiff_t o = d.Offset(k);
      // The call has already overwritten dst, so the expected colour must come from the earlier
      // bytes.
      const hueh::Bgr want = hueh::HueRotatePixel(dst.Before(o), dst.Before(o + 1),
                                                  dst.Before(o + 2), slider.Before(s.Offset(k)));
      ASSERT_EQ(dst.at(o)[0], want.b) << "pixel " << k;
      ASSERT_EQ(dst.at(o)[1], want.g) << "pixel " << k;
      ASSERT_EQ(dst.at(o)[2], want.r) << "pixel " << k;
      written.insert({o, o + 1, o + 2});
    }
    // Catches writes to the padding of wider pixels and to pixels past the last visit.
    EXPECT_TRUE(OnlyChangedWithin(dst, written));
    EXPECT_TRUE(slider.Changed().empty());
  }
}

TEST(Blend, SliderStrideZeroTurnsEveryPixelByOneByte) {
  uint8_t row[4 * 5];
  for (int i = 0; i < 5; ++i) {
    row[4 * i] = 0, row[4 * i + 1] = 0, row[4 * i + 2] = 255, row[4 * i + 3] = 42;
  }
  const uint8_t slider = 128;
  Plugin().blend(row, 0, &slider, 4, 0, HUEH_MODE_COLOUR, 5, HUEH_HUE_SLIDER);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(row[4 * i], 255);
    EXPECT_EQ(row[4 * i + 1], 255);
    EXPECT_EQ(row[4 * i + 2], 0);
    EXPECT_EQ(row[4 * i + 3], 42);
  }
}

TEST(Blend, BackwardStrideVisitsFourPixelsBelowDst) {
  // position 10, count 5, stride -3: the counter runs 10, 7, 4, 1.
  uint8_t row[15];
  for (int i = 0; i < 5; ++i) row[3 * i] = 0, row[3 * i + 1] = 0, row[3 * i + 2] = 255;
  const uint8_t slider = 128;
  // The end is 10 - 15, which wraps to 4294967291. After 1 the counter wraps to 4294967294, no
  // longer below that end, so only the pixels at 12, 9, 6 and 3 turn.
  Plugin().blend(row + 12, 10, &slider, Back(3), 0, HUEH_MODE_COLOUR, 5, HUEH_HUE_SLIDER);
  EXPECT_EQ(row[0], 0) << "the fifth pixel lies beyond the counter's end";
  for (int i = 1; i < 5; ++i) EXPECT_EQ(row[3 * i], 255) << "pixel at " << 3 * i;
}

}  // namespace
