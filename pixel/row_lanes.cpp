// When a run may go through lanes: shared by every kernel, and built with
// the library's own flags, no kernel's.
#include "row_lanes.h"

#include "row_counter.h"
#include "row.h"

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

bool Apart(const Span& a, const Span& b) { return a.ok && b.ok && (a.hi <= b.lo || b.hi <= a.lo); }

// Lanes read a whole pass before writing any of it. A single pixel is read
// whole before it is written, as in the plain loop.
bool BlendBatchable(const uint8_t* dst, const uint8_t* slider, uint32_t dst_stride,
                    uint32_t slider_stride, uint32_t visits) {
  const int64_t step = Step(dst_stride);
  if (step > -3 && step < 3) return false;
  return Apart(SpanOf(dst, dst_stride, visits, 3), SpanOf(slider, slider_stride, visits, 1));
}

bool MergeBatchable(const uint8_t* out, const uint8_t* src, const uint8_t* slider,
                    const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                    uint32_t alpha_stride, uint32_t visits) {
  const Span o = SpanOf(out, 4, visits, 4);
  return Apart(o, SpanOf(src, src_stride, visits, 3)) &&
         Apart(o, SpanOf(slider, slider_stride, visits, 1)) &&
         Apart(o, SpanOf(alpha, alpha_stride, visits, 1));
}

}  // namespace

uint32_t BlendRowVisits(uint8_t* dst, uint32_t position, const uint8_t* slider,
                        uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, dst_stride, count);
  if (visits > 1 && !BlendBatchable(dst, slider, dst_stride, slider_stride, visits)) {
    BlendRow_C(dst, position, slider, dst_stride, slider_stride, count);
    return 0;
  }
  return visits;
}

uint32_t MergeRowVisits(uint8_t* out, uint32_t position, const uint8_t* src,
                        const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                        uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, src_stride, count);
  if (visits > 1 &&
      !MergeBatchable(out, src, slider, alpha, src_stride, slider_stride, alpha_stride, visits)) {
    MergeRow_C(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
    return 0;
  }
  return visits;
}

}  // namespace hueh
