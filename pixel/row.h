// The colour row loops, one name per operation with the instruction set as
// suffix: _C the plain loops (row_c.cpp), the reference every other variant
// matches byte for byte. The vector kernels (BlendRow_SSE2 in row_sse2.cpp
// and so on, the same arguments), which only the CPU check may choose, are
// declared by the kernel table that lists them (row_kernels.cpp).
//
// The row loops. A counter starts at `position` and steps by the colour
// stride, modulo 2^32, while it stays below position + count * stride (also
// modulo 2^32): `count` pixels in the normal case, none for stride 0. Pointers
// step by their stride taken as a signed 32-bit value, so that strides of
// 2^31 and above walk backwards on every pointer width alike.
#ifndef HUEH_PIXEL_ROW_H
#define HUEH_PIXEL_ROW_H

#include <cstdint>

namespace hueh {

// Blend: turns bytes 0 to 2 of every chromatic `dst` pixel in place.
void BlendRow_C(uint8_t* dst, uint32_t position, const uint8_t* slider,
                uint32_t dst_stride, uint32_t slider_stride, uint32_t count);

// Colour merge: packed blue, green, red, alpha.
void MergeRow_C(uint8_t* out, uint32_t position, const uint8_t* src,
                const uint8_t* slider, const uint8_t* alpha,
                uint32_t src_stride, uint32_t slider_stride,
                uint32_t alpha_stride, uint32_t count);

// Grey merge: packed grey, alpha; plain only. The caller passes the stride
// the alpha row is stepped by (the slider stride, in the exported interface).
void MergeGreyRow_C(uint8_t* out, uint32_t position, const uint8_t* src,
                    const uint8_t* alpha, uint32_t src_stride,
                    uint32_t alpha_stride, uint32_t count);

// A stride as a pointer step: wraps like 32-bit address arithmetic.
inline int32_t Step(uint32_t stride) { return static_cast<int32_t>(stride); }

}  // namespace hueh

#endif
