// The hue rotation with SSE4.1 (and SSSE3 for the packed 3-byte moves): the
// kernel of row_sse.h with one-instruction selects, wraps and packs.
// Built with -msse4.1; only the CPU check may choose it.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include "stack_realign.h"
#define HUEH_ISA sse41
#include "row_sse.h"

namespace hueh {

HUEH_REALIGN_STACK void BlendRow_SSE41(uint8_t* dst, uint32_t position, const uint8_t* slider,
                    uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  sse41::BlendRowOn<sse41::lanes128::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_SSE41(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  sse41::MergeRowOn<sse41::lanes128::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
