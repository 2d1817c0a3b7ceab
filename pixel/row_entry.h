// The entry every vector kernel shares: a lone pixel, the run's plan, and the
// plain loop for runs only it can do. No instruction-set code: each kernel's
// file includes it with its own flags and gives it a Kernel with
//   template <int kStride> static void BlendLanes(uint8_t* dst, const uint8_t* slider,
//       ptrdiff_t step, ptrdiff_t slider_step, uint32_t visits);
//   template <int kStride> static void MergeLanes(uint8_t* out, const uint8_t* src,
//       const uint8_t* slider, const uint8_t* alpha, ptrdiff_t step, ptrdiff_t slider_step,
//       ptrdiff_t alpha_step, uint32_t visits);
// for runs of two pixels or more whose rows lie apart, kStride 4 or 3 for
// colour rows of that many bytes a pixel and 0 for any other stride.
#ifndef HUEH_PIXEL_ROW_ENTRY_H
#define HUEH_PIXEL_ROW_ENTRY_H

#include <cstddef>
#include <cstdint>

#include "hue_exact.h"
#include "pixel_bytes.h"
#include "row.h"
#include "run_plan.h"

namespace hueh {
// Internal linkage, so that each kernel's copy keeps its own flags.
namespace {

// A lone pixel costs the latency of its arithmetic, least in scalar
// registers; blend's is read whole before it is written, as in the plain
// loop, and merge's alpha byte after its colour bytes are written.
__attribute__((always_inline)) inline void BlendOne(uint8_t* px, const uint8_t* slider) {
  const int32_t b = px[0], g = px[1], r = px[2];
  if (b != g || b != r) StoreBgr(px, exact::TurnBytes(b, g, r, slider[0]));
}
__attribute__((always_inline)) inline void MergeOne(uint8_t* out, const uint8_t* src, const uint8_t* slider,
                                                    const uint8_t* alpha) {
  const int32_t b = src[0], g = src[1], r = src[2];
  StoreBgr(out, b != g || b != r ? exact::TurnBytes(b, g, r, slider[0]) : static_cast<uint32_t>(b | g << 8 | r << 16));
  out[3] = alpha[0];
}

// Any run but a lone pixel; out of line, so that a lone pixel's path saves
// no registers.
template <class Kernel>
__attribute__((noinline)) void BlendPlanned(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  const RunPlan plan = PlanBlendRun(dst, position, slider, dst_stride, slider_stride, count);
  if (plan.kind == RunKind::kOne) {
    BlendOne(dst, slider);
  } else if (plan.kind == RunKind::kLanes) {
    const ptrdiff_t step = Step(dst_stride), slider_step = Step(slider_stride);
    if (step == 4) return Kernel::template BlendLanes<4>(dst, slider, step, slider_step, plan.visits);
    if (step == 3) return Kernel::template BlendLanes<3>(dst, slider, step, slider_step, plan.visits);
    Kernel::template BlendLanes<0>(dst, slider, step, slider_step, plan.visits);
  } else if (plan.kind == RunKind::kPlain) {
    BlendRow_C(dst, position, slider, dst_stride, slider_stride, count);
  }
}

template <class Kernel>
__attribute__((noinline)) void MergePlanned(uint8_t* out, uint32_t position, const uint8_t* src,
                                            const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                            uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  const RunPlan plan =
      PlanMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  if (plan.kind == RunKind::kOne) {
    MergeOne(out, src, slider, alpha);
  } else if (plan.kind == RunKind::kLanes) {
    const ptrdiff_t step = Step(src_stride), slider_step = Step(slider_stride), alpha_step = Step(alpha_stride);
    const uint32_t n = plan.visits;
    if (step == 4) return Kernel::template MergeLanes<4>(out, src, slider, alpha, step, slider_step, alpha_step, n);
    if (step == 3) return Kernel::template MergeLanes<3>(out, src, slider, alpha, step, slider_step, alpha_step, n);
    Kernel::template MergeLanes<0>(out, src, slider, alpha, step, slider_step, alpha_step, n);
  } else if (plan.kind == RunKind::kPlain) {
    MergeRow_C(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  }
}

// A row on one kernel. A lone pixel needs none of the checks of a run.
template <class Kernel>
__attribute__((always_inline)) inline void BlendRowOn(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                                      uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  if (count != 1) return BlendPlanned<Kernel>(dst, position, slider, dst_stride, slider_stride, count);
  if (PlanBlendRun(dst, position, slider, dst_stride, slider_stride, 1).kind == RunKind::kOne) BlendOne(dst, slider);
}

template <class Kernel>
__attribute__((always_inline)) inline void MergeRowOn(uint8_t* out, uint32_t position, const uint8_t* src,
                                                      const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                                      uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  if (count != 1) {
    return MergePlanned<Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  }
  if (PlanMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, 1).kind ==
      RunKind::kOne) {
    MergeOne(out, src, slider, alpha);
  }
}

}  // namespace
}  // namespace hueh

#endif
