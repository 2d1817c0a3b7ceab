// The row kernels of an earlier commit and of today, each copy built into
// bench/row_versus in a namespace of its own (bench/CMakeLists.txt), handed
// out under names of the bench's own.
#ifndef HUEH_BENCH_BEFORE_KERNELS_H
#define HUEH_BENCH_BEFORE_KERNELS_H

#include <cstdint>

namespace hueh_bench {

using BlendFn = void (*)(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                         uint32_t slider_stride, uint32_t count);
using MergeFn = void (*)(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                         const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride, uint32_t alpha_stride,
                         uint32_t count);

// The copy's kernel of that name in its kernel table ("AVX2"), or false
// when it has none or this CPU cannot run it.
bool BeforeKernel(const char* name, BlendFn* blend, MergeFn* merge);
bool TodayKernel(const char* name, BlendFn* blend, MergeFn* merge);

}  // namespace hueh_bench

#endif
