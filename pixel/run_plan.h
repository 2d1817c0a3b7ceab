// What a run of blend or merge is, decided before any pixel is touched:
// nothing to do, one pixel, lanes, or the plain loop. Shared by every
// kernel; it holds no instruction-set code and runs nothing itself.
#ifndef HUEH_PIXEL_RUN_PLAN_H
#define HUEH_PIXEL_RUN_PLAN_H

#include <cstdint>

#include "row.h"

namespace hueh {

enum class RunKind : uint8_t {
  kNone,   // the counter visits no pixel
  kOne,    // one pixel, read whole before it is written, as the plain loop does
  kLanes,  // `visits` pixels (two or more) whose rows lie apart: any order gives the plain bytes
  kPlain,  // pixels that overlap each other or another row: only the plain loop's order does
};

struct RunPlan {
  RunKind kind;
  uint32_t visits;  // pixels the counter visits, for kLanes
};

// The full checks, for the runs the usual-run test below leaves out:
// backward colour strides, counters that wrap, rows that may overlap.
RunPlan PlanUnusualBlendRun(const uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
RunPlan PlanUnusualMergeRun(const uint8_t* out, uint32_t position, const uint8_t* src,
                            const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                            uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);

// Inline in each kernel's file, with internal linkage, so that no copy built
// for one instruction set can stand in for another's.
namespace {

// The address range a walk of `visits` (> 0) pixels of `width` bytes
// covers, strides of 2^31 and above stepping back.
struct Span {
  uintptr_t lo, hi;
  bool ok;  // false when the walk would wrap around the address space
};
inline Span SpanOf(const void* first, uint32_t stride, uint32_t visits, uint32_t width) {
  const int64_t step = Step(stride);
  const uint64_t reach = uint64_t{visits - 1} * static_cast<uint64_t>(step < 0 ? -step : step);
  const uintptr_t base = reinterpret_cast<uintptr_t>(first);
  if (reach > UINTPTR_MAX - width) return {0, 0, false};
  const uintptr_t lo = step < 0 ? base - static_cast<uintptr_t>(reach) : base;
  const uintptr_t hi = lo + static_cast<uintptr_t>(reach) + width;
  return {lo, hi, (step >= 0 || lo <= base) && hi > lo};
}
inline bool Apart(const Span& a, const Span& b) { return a.ok && b.ok && (a.hi <= b.lo || b.hi <= a.lo); }

// The usual run, in a few operations: two pixels or more, forward strides, a
// counter that visits every pixel without wrapping (its end at most 2^32 - 1).
inline bool ForwardCounter(uint32_t position, uint32_t stride, uint32_t count) {
  return count > 1 && stride != 0 && stride < 0x80000000u &&
         uint64_t{position} + uint64_t{count} * stride <= 0xFFFFFFFFu;
}

inline RunPlan PlanBlendRun(const uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  if (count == 1) return {position < position + dst_stride ? RunKind::kOne : RunKind::kNone, 1};
  if (ForwardCounter(position, dst_stride, count) && dst_stride >= 3 &&
      Apart(SpanOf(dst, dst_stride, count, 3), SpanOf(slider, slider_stride, count, 1))) {
    return {RunKind::kLanes, count};
  }
  return PlanUnusualBlendRun(dst, position, slider, dst_stride, slider_stride, count);
}

inline RunPlan PlanMergeRun(const uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                            const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                            uint32_t alpha_stride, uint32_t count) {
  if (count == 1) return {position < position + src_stride ? RunKind::kOne : RunKind::kNone, 1};
  if (ForwardCounter(position, src_stride, count)) {
    const Span o = SpanOf(out, 4, count, 4);
    if (Apart(o, SpanOf(src, src_stride, count, 3)) && Apart(o, SpanOf(slider, slider_stride, count, 1)) &&
        Apart(o, SpanOf(alpha, alpha_stride, count, 1))) {
      return {RunKind::kLanes, count};
    }
  }
  return PlanUnusualMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace

}  // namespace hueh

#endif
