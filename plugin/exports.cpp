// The row operations as exported to the host.
#include "float_state_guard.h"
#include "hueh.h"
#include "row_ops.h"
#include "stack_realign.h"

// Forwards the host's blend and merge calls to the row operations with every argument unchanged,
// so the index and mode numbers must agree on both sides, which this assertion checks at build
// time.
static_assert(hueh::kHueSlider == HUEH_HUE_SLIDER && hueh::kModeGrey == HUEH_MODE_GREY &&
                  hueh::kModeColour == HUEH_MODE_COLOUR,
              "the row operations number the index and modes as the exported interface does");

extern "C" {

HUEH_REALIGN_STACK void HUEH_CALL blend(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                        uint32_t dst_stride, uint32_t slider_stride,
                                        int32_t mode, uint32_t count, int32_t index) {
  // The guard goes in as a type: no MXCSR access happens in this wrapper itself.
  hueh::Blend<hueh::FloatStateGuard>(dst, position, slider, dst_stride, slider_stride, mode, count, index);
}

// No stride comes with `out`: colour runs are planned at 4 bytes a pixel, so 10 visited pixels
// span 9 * 4 + 4 = 40 bytes.
HUEH_REALIGN_STACK void HUEH_CALL merge(uint8_t* out, uint32_t position, const uint8_t* src,
                                        const uint8_t* slider, const uint8_t* alpha,
                                        uint32_t src_stride, uint32_t slider_stride,
                                        uint32_t alpha_stride, int32_t mode, uint32_t count,
                                        int32_t index) {
  // The three strides share one type, so swapping them would still compile.
  hueh::Merge<hueh::FloatStateGuard>(out, position, src, slider, alpha, src_stride, slider_stride,
                                     alpha_stride, mode, count, index);
}

}  // extern "C"
