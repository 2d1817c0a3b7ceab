// The run classifier every kernel asks first: what a run is, from its
// arguments alone, without touching a pixel.
#include <gtest/gtest.h>

#include <vector>

#include "row_walk.h"
#include "run_plan.h"

namespace {

using hueh::RunKind;
using hueh_test::Back;

struct PlanCase {
  const char* name;
  uint32_t position, count, stride, slider_stride;
  std::ptrdiff_t slider_at;  // the slider row's first byte, from the colour row's
  RunKind kind;
  uint32_t visits;  // for kLanes and kPlain
};

// Far enough that two rows never meet: the longest row walked in these tables is 100 pixels of 4
// bytes, 400 bytes against 32768.
constexpr std::ptrdiff_t kApart = 1 << 15;

// The visits follow a 32-bit counter that starts at position, adds the stride and stops once it is
// no longer below position + count * stride, all modulo 2^32. With count 0x40000005 and stride 4
// the end wraps to 20, so 0, 4, 8, 12 and 16 are visited: 5. From 100 with stride back 2, 60 steps
// put the end at 2^32 - 20; the counter falls 100, 98, ... 0, then wraps past that end: 51.
const PlanCase kBlendCases[] = {
    {"count 0", 0, 0, 4, 1, kApart, RunKind::kNone, 0},
    {"colour stride 0", 0, 5, 0, 1, kApart, RunKind::kNone, 0},
    {"one pixel", 0, 1, 4, 1, kApart, RunKind::kOne, 0},
    {"one pixel whose counter wraps", 0xFFFFFFFCu, 1, 4, 1, kApart, RunKind::kNone, 0},
    {"one pixel beside its slider byte", 0, 1, 4, 1, 3, RunKind::kOne, 0},
    {"the usual run", 0, 100, 4, 1, kApart, RunKind::kLanes, 100},
    {"3-byte pixels, slider stride 0", 7, 100, 3, 0, kApart, RunKind::kLanes, 100},
    {"counter ends at 2^32 - 1", 0xFFFFFFFFu - 4 * 70, 70, 4, 1, kApart, RunKind::kLanes, 70},
    {"counter ends at 2^32, which wraps to 0", 0xFFFFFFFFu - 4 * 70 + 1, 70, 4, 1, kApart, RunKind::kNone, 0},
    {"end wraps below position", 0xFFFFFF00u, 100, 4, 1, kApart, RunKind::kNone, 0},
    {"count wraps the end round to 20", 0, 0x40000005u, 4, 1, kApart, RunKind::kLanes, 5},
    {"count wraps the end round to 4: one visit", 0, 0x40000001u, 4, 1, kApart, RunKind::kOne, 0},
    {"backward stride", 10, 5, Back(3), Back(1), kApart, RunKind::kLanes, 4},
    {"stride 2: pixels overlap", 0, 40, 2, 1, kApart, RunKind::kPlain, 40},
    {"stride back 2: pixels overlap, down to 0", 100, 60, Back(2), 1, kApart, RunKind::kPlain, 51},
    {"slider in the fourth bytes of the row", 0, 50, 4, 4, 3, RunKind::kPlain, 50},
    {"slider row just after the last pixel's byte 2", 0, 50, 4, 1, 4 * 49 + 3, RunKind::kLanes, 50},
    {"slider row on the last pixel's byte 2", 0, 50, 4, 1, 4 * 49 + 2, RunKind::kPlain, 50},
    {"slider row just before the first pixel", 0, 50, 4, 1, -50, RunKind::kLanes, 50},
    {"slider row ending on the first pixel", 0, 50, 4, 1, -49, RunKind::kPlain, 50},
};

TEST(RunPlan, BlendRunsAreWhatTheirArgumentsSay) {
  std::vector<uint8_t> memory(3 * kApart);
  // One kApart in, so that a slider row at -50 and one at +kApart both stay inside the vector.
  uint8_t* dst = memory.data() + kApart;
  for (const PlanCase& c : kBlendCases) {
    SCOPED_TRACE(c.name);
    const hueh::RunPlan plan = hueh::PlanBlendRun(dst, c.position, dst + c.slider_at, c.stride, c.slider_stride, c.count);
    EXPECT_EQ(static_cast<int>(plan.kind), static_cast<int>(c.kind));
    // The visits of kNone and kOne plans are not compared; their 0 in the table is a filler.
    if (c.kind == RunKind::kLanes || c.kind == RunKind::kPlain) {
      EXPECT_EQ(plan.visits, c.visits);
    }
  }
}

// Merge's source pixels may overlap each other (they are only read); its
// output row may overlap no input.
TEST(RunPlan, MergeRunsKeepTheirOutputApartFromEveryInput) {
  std::vector<uint8_t> memory(8 * kApart);
  uint8_t* const out = memory.data() + kApart;
  uint8_t* const src = out + 2 * kApart;
  const uint8_t* const slider = out + 4 * kApart;
  const uint8_t* const alpha = out + 6 * kApart;
  // With 40 output pixels of 4 bytes, out + 160 is the first byte past the row and lanes stay
  // allowed, while out + 10 falls inside pixel 2.
  const struct {
    const char* name;
    const uint8_t* src;
    uint32_t stride;
    const uint8_t* alpha;
    RunKind kind;
  } kCases[] = {
      {"rows apart", src, 4, alpha, RunKind::kLanes},
      {"source pixels overlapping each other", src, 1, alpha, RunKind::kLanes},
      {"output over the source", out + 8, 4, alpha, RunKind::kPlain},
      {"alpha inside the output", src, 4, out + 10, RunKind::kPlain},
      {"alpha just after the output", src, 4, out + 4 * 40, RunKind::kLanes},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const hueh::RunPlan plan = hueh::PlanMergeRun(out, 0, c.src, slider, c.alpha, c.stride, 1, 1, 40);
    EXPECT_EQ(static_cast<int>(plan.kind), static_cast<int>(c.kind));
    // The counter ends at 160 for source stride 4 and at 40 for stride 1, which is 40 visits
    // either way.
    EXPECT_EQ(plan.visits, 40u);
  }
}

}  // namespace
