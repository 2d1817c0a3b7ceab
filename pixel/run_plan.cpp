// The full checks of a run, for what the inline usual-run test leaves out.
// Built with the library's own flags, no kernel's.
#include "run_plan.h"

#include "row.h"
#include "row_counter.h"

namespace hueh {

namespace {

// The address range a walk of `visits` (> 0) pixels of `width` bytes covers.
struct Span {
  uintptr_t lo, hi;
  bool ok;  // false when the walk would wrap around the address space
};

Span SpanOf(const void* first, uint32_t stride, uint32_t visits, uint32_t width) {
  const int64_t step = Step(stride);
  const uint64_t reach = uint64_t{visits - 1} * static_cast<uint64_t>(step < 0 ? -step : step);
  const uintptr_t base = reinterpret_cast<uintptr_t>(first);
  if (reach > UINTPTR_MAX - width) return {0, 0, false};
  const uintptr_t lo = step < 0 ? base - static_cast<uintptr_t>(reach) : base;
  const uintptr_t hi = lo + static_cast<uintptr_t>(reach) + width;
  return {lo, hi, (step >= 0 || lo <= base) && hi > lo};
}

bool SpansApart(const Span& a, const Span& b) { return a.ok && b.ok && (a.hi <= b.lo || b.hi <= a.lo); }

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
                     SpansApart(SpanOf(dst, dst_stride, visits, 3), SpanOf(slider, slider_stride, visits, 1));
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
  const bool apart = SpansApart(o, SpanOf(src, src_stride, visits, 3)) &&
                     SpansApart(o, SpanOf(slider, slider_stride, visits, 1)) &&
                     SpansApart(o, SpanOf(alpha, alpha_stride, visits, 1));
  return Planned(visits, apart);
}

}  // namespace hueh
