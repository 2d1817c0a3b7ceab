// The row operations behind the exports.
#ifndef HUEH_PIXEL_ROW_OPS_H
#define HUEH_PIXEL_ROW_OPS_H

#include <cstdint>

#include "row.h"

namespace hueh {

// The whole exported behaviour: index and mode checks, then the row loop.
void Blend(uint8_t* dst, uint32_t position, const uint8_t* slider,
           uint32_t dst_stride, uint32_t slider_stride, int32_t mode,
           uint32_t count, int32_t index);
void Merge(uint8_t* out, uint32_t position, const uint8_t* src,
           const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
           uint32_t slider_stride, uint32_t alpha_stride, int32_t mode,
           uint32_t count, int32_t index);

}  // namespace hueh

#endif
