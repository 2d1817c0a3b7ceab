// The hue rotation in SSE2, all the 32-bit library may assume: the kernel
// of row_sse.h with selects made of and, andnot and or.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include "stack_realign.h"
#define HUEH_ISA sse2
#include "row_sse.h"

namespace hueh {

HUEH_REALIGN_STACK void BlendRow_SSE2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  sse2::BlendRowOn<sse2::lanes128::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_SSE2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  sse2::MergeRowOn<sse2::lanes128::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
