// Argument checks shared by the exports, in front of the row loops.
#include "row_ops.h"

#include "row_kernels.h"

namespace hueh {

namespace {
constexpr int32_t kHueSlider = 0;
constexpr int32_t kGrey = 1;
constexpr int32_t kColour = 3;
}  // namespace

void Blend(uint8_t* dst, uint32_t position, const uint8_t* slider,
           uint32_t dst_stride, uint32_t slider_stride, int32_t mode,
           uint32_t count, int32_t index) {
  // Grey rows have no hue to turn.
  if (index != kHueSlider || mode != kColour) return;
  ChosenRowKernels().blend(dst, position, slider, dst_stride, slider_stride, count);
}

void Merge(uint8_t* out, uint32_t position, const uint8_t* src,
           const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
           uint32_t slider_stride, uint32_t alpha_stride, int32_t mode,
           uint32_t count, int32_t index) {
  if (index != kHueSlider) return;
  if (mode == kColour) {
    ChosenRowKernels().merge(out, position, src, slider, alpha, src_stride,
                             slider_stride, alpha_stride, count);
  } else if (mode == kGrey) {
    // Grey rows step their alpha by the slider stride; hosts rely on it.
    MergeGreyRow_C(out, position, src, alpha, src_stride, slider_stride,
                   count);
  }
}

}  // namespace hueh
