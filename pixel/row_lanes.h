// The vector row kernels, and what they share.
//
// A kernel walks the pixels the row counter visits with plain pointer
// steps (lane_walk.h), gathers them into 32-bit lanes with scalar loads,
// turns them in double-precision vectors and writes the results back with
// scalar stores: every read and write is one the plain loop makes.
#ifndef HUEH_PIXEL_ROW_LANES_H
#define HUEH_PIXEL_ROW_LANES_H

#include <cstdint>

// Hosts may call in with a stack aligned to 4 bytes only; the vector code
// spills 16- and 32-byte registers to it.
#if defined(__i386__)
#define HUEH_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define HUEH_REALIGN_STACK
#endif

namespace hueh {

// Pixels in the widest pass of any kernel; tests sweep lengths beyond it.
constexpr uint32_t kLanePass = 32;

// How many pixels a kernel may process in lanes, in the counter's order.
// Zero when there is nothing left to do: either the counter visits nothing,
// or the pixels overlap each other or another row, where only the plain
// loop's order of reads and writes gives its bytes; then these functions
// have already run the plain loop. A single pixel is left to the kernel,
// which then keeps the plain order.
uint32_t BlendRowVisits(uint8_t* dst, uint32_t position, const uint8_t* slider,
                        uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
uint32_t MergeRowVisits(uint8_t* out, uint32_t position, const uint8_t* src,
                        const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                        uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);

// The kernels of the table, named like the plain loops.
void BlendRow_SSE2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
void MergeRow_SSE2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);
void BlendRow_AVX2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);

}  // namespace hueh

#endif
