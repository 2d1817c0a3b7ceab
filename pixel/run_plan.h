// What a run of blend or merge is, decided before any pixel is touched:
// nothing to do, one pixel, lanes, or the plain loop. Shared by every
// kernel; it holds no instruction-set code and runs nothing itself.
#ifndef HUEH_PIXEL_RUN_PLAN_H
#define HUEH_PIXEL_RUN_PLAN_H

#include <cstdint>

namespace hueh {

// Pixels in the widest pass of any kernel; tests sweep lengths beyond it.
constexpr uint32_t kLanePass = 32;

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
// backward strides, counters that wrap, rows that may overlap.
RunPlan PlanUnusualBlendRun(const uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
RunPlan PlanUnusualMergeRun(const uint8_t* out, uint32_t position, const uint8_t* src,
                            const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                            uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);

// Inline in each kernel's file, with internal linkage, so that no copy built
// for one instruction set can stand in for another's.
namespace {

// [lo, hi) of a row's bytes, in 64 bits, for forward strides below 2^31.
struct RowSpan {
  uint64_t lo, hi;
};
inline RowSpan SpanOfRow(const void* row, uint32_t count, uint32_t stride, uint32_t width) {
  const uint64_t lo = reinterpret_cast<uintptr_t>(row);
  return {lo, lo + uint64_t{count - 1} * stride + width};
}
inline bool Addressable(const RowSpan& r) { return r.hi <= UINTPTR_MAX; }
inline bool Apart(const RowSpan& a, const RowSpan& b) { return a.hi <= b.lo || b.hi <= a.lo; }

// The usual run, in a few operations: two pixels or more, forward strides, a
// counter that visits every pixel without wrapping (its end at most 2^32 - 1).
inline bool ForwardCounter(uint32_t position, uint32_t stride, uint32_t count) {
  return count > 1 && stride != 0 && stride < 0x80000000u &&
         uint64_t{position} + uint64_t{count} * stride <= 0xFFFFFFFFu;
}

inline RunPlan PlanBlendRun(const uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  if (count == 1) return {position < position + dst_stride ? RunKind::kOne : RunKind::kNone, 1};
  if (ForwardCounter(position, dst_stride, count) && dst_stride >= 3 && slider_stride < 0x80000000u) {
    const RowSpan d = SpanOfRow(dst, count, dst_stride, 3), s = SpanOfRow(slider, count, slider_stride, 1);
    if (Addressable(d) && Addressable(s) && Apart(d, s)) return {RunKind::kLanes, count};
  }
  return PlanUnusualBlendRun(dst, position, slider, dst_stride, slider_stride, count);
}

inline RunPlan PlanMergeRun(const uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                            const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                            uint32_t alpha_stride, uint32_t count) {
  if (count == 1) return {position < position + src_stride ? RunKind::kOne : RunKind::kNone, 1};
  if (ForwardCounter(position, src_stride, count) && (slider_stride | alpha_stride) < 0x80000000u) {
    const RowSpan o = SpanOfRow(out, count, 4, 4), c = SpanOfRow(src, count, src_stride, 3);
    const RowSpan s = SpanOfRow(slider, count, slider_stride, 1), a = SpanOfRow(alpha, count, alpha_stride, 1);
    if (Addressable(o) && Addressable(c) && Addressable(s) && Addressable(a) && Apart(o, c) && Apart(o, s) &&
        Apart(o, a)) {
      return {RunKind::kLanes, count};
    }
  }
  return PlanUnusualMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace

}  // namespace hueh

#endif
