// The row operations behind the exports: index and mode checks, then the
// row loop. Inline, so that an export reaches the chosen kernel in one call,
// which matters for runs of a pixel or a few. Only a colour row does
// floating-point arithmetic: `Exact` is the caller's guard type, an object
// of which puts the thread's floating-point state right for its scope, and
// one is made for colour rows alone.
#ifndef HUEH_PIXEL_ROW_OPS_H
#define HUEH_PIXEL_ROW_OPS_H

#include <cstdint>

#include "row.h"
#include "row_kernels.h"

namespace hueh {

// The index of the one blend function, the hue-change slider, and the modes
// of blend and merge, as the exported interface numbers them (plugin/hueh.h,
// whose exports check that the two agree).
constexpr int32_t kHueSlider = 0;
constexpr int32_t kModeGrey = 1;
constexpr int32_t kModeColour = 3;

template <class Exact>
inline void Blend(uint8_t* dst, uint32_t position, const uint8_t* slider,
                  uint32_t dst_stride, uint32_t slider_stride, int32_t mode,
                  uint32_t count, int32_t index) {
  // Grey rows have no hue to turn.
  if (index != kHueSlider || mode != kModeColour) return;
  [[maybe_unused]] const Exact exact;
  ChosenRowKernels().blend(dst, position, slider, dst_stride, slider_stride, count);
}

template <class Exact>
inline void Merge(uint8_t* out, uint32_t position, const uint8_t* src,
                  const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                  uint32_t slider_stride, uint32_t alpha_stride, int32_t mode,
                  uint32_t count, int32_t index) {
  if (index != kHueSlider) return;
  if (mode == kModeColour) {
    [[maybe_unused]] const Exact exact;
    ChosenRowKernels().merge(out, position, src, slider, alpha, src_stride,
                             slider_stride, alpha_stride, count);
  } else if (mode == kModeGrey) {
    // Grey rows step their alpha by the slider stride; hosts rely on it.
    MergeGreyRow_C(out, position, src, alpha, src_stride, slider_stride,
                   count);
  }
}

}  // namespace hueh

#endif
