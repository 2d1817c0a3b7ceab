// The vector row kernels, and the scalar driver that feeds them lanes.
//
// Kernels never touch the rows themselves: the driver gathers the chromatic
// pixels of a run, packed one per 32-bit word, hands them over in batches and
// writes the results back byte by byte. This keeps every read and write the
// plain loop's own, and keeps the files built with vector flags free of
// anything shared with other files (no inline functions from our headers).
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

// Pixels per hand-over from the driver to a kernel.
constexpr uint32_t kLaneBatch = 32;

// A chromatic pixel and its slider byte, packed: b | g << 8 | r << 16 | s << 24.
// The result comes back as b' | g' << 8 | r' << 16. Every input word must be
// chromatic; n is at most kLaneBatch.
using HueLanesFn = void (*)(const uint32_t* in, uint32_t* out, uint32_t n);

void HueLanes_SSE2(const uint32_t* in, uint32_t* out, uint32_t n);
void HueLanes_AVX2(const uint32_t* in, uint32_t* out, uint32_t n);

// The row loops of row_ops.h, driving `lanes` for the arithmetic.
void BlendRowLanes(HueLanesFn lanes, uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
void MergeRowLanes(HueLanesFn lanes, uint8_t* out, uint32_t position, const uint8_t* src,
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
