// The full checks of a run, for what the inline usual-run test leaves out.
// Built with the library's own flags, no kernel's.
#include "run_plan.h"

#include "row.h"
#include "row_counter.h"

namespace hueh {

namespace {

RunPlan Planned(uint32_t visits, bool apart) {
  if (visits == 0) return {RunKind::kNone, 0};
  if (visits == 1) return {RunKind::kOne, 1};
  return {apart ? RunKind::kLanes : RunKind::kPlain, visits};
}

}  // namespace

// Lanes read a whole pass before writing any of it: blend's pixels must not
// overlap each other (strides of 3 bytes or more either way) nor the slider.
RunPlan PlanUnusualBlendRun(const uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, dst_stride, count);
  if (visits < 2) return Planned(visits, true);
  const int64_t step = Step(dst_stride);
  const bool apart = (step <= -3 || step >= 3) &&
                     Apart(SpanOf(dst, dst_stride, visits, 3), SpanOf(slider, slider_stride, visits, 1));
  return Planned(visits, apart);
}

// Merge's source pixels are only read and may overlap; its output may not
// overlap any input row.
RunPlan PlanUnusualMergeRun(const uint8_t* out, uint32_t position, const uint8_t* src,
                            const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                            uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, src_stride, count);
  if (visits < 2) return Planned(visits, true);
  const Span o = SpanOf(out, 4, visits, 4);
  const bool apart = Apart(o, SpanOf(src, src_stride, visits, 3)) &&
                     Apart(o, SpanOf(slider, slider_stride, visits, 1)) &&
                     Apart(o, SpanOf(alpha, alpha_stride, visits, 1));
  return Planned(visits, apart);
}

}  // namespace hueh
