// What the vector kernels share outside their own files: when a run may go
// through lanes, and how wide a pass may be.
#ifndef HUEH_PIXEL_ROW_LANES_H
#define HUEH_PIXEL_ROW_LANES_H

#include <cstdint>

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

}  // namespace hueh

#endif
