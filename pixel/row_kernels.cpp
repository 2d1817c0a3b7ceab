#include "row_kernels.h"

#include <atomic>

#include "cpu_features.h"
#include "row.h"

namespace hueh {

// The kernel table, fastest last: a row a kernel, its name (the suffix of its
// BlendRow_ and MergeRow_, defined in its own file, pixel/row_<name in lower
// case>.cpp) and the CPU features it needs. The build takes the names from
// here for the tests it runs once a kernel (tests/CMakeLists.txt).
#if defined(__x86_64__) || defined(__i386__)
#define HUEH_ROW_KERNELS(X)                                              \
  X(SSE2, kSse2)                                                         \
  X(SSE41, kSse2 | kSsse3 | kSse41)                                      \
  X(AVX2, kAvx2 | kFma)                                                  \
  X(AVX512, kAvx512F | kAvx512Bw | kAvx512Vl | kAvx512Vbmi | kAvx2 | kFma | kBmi2)
#elif defined(HUEH_WASM_SIMD128)
// A WebAssembly module built with SIMD128 needs it to load at all.
#define HUEH_ROW_KERNELS(X) X(WASM_SIMD128, 0)
#else
#define HUEH_ROW_KERNELS(X)
#endif

#define HUEH_DECLARE_ROW_KERNEL(name, needs)                                                       \
  void BlendRow_##name(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride, \
                       uint32_t slider_stride, uint32_t count);                                    \
  void MergeRow_##name(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,  \
                       const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,          \
                       uint32_t alpha_stride, uint32_t count);
HUEH_ROW_KERNELS(HUEH_DECLARE_ROW_KERNEL)

namespace {

bool Always() { return true; }

#define HUEH_ROW_KERNEL_ENTRY(name, needs) {#name, CpuHasAll<needs>, BlendRow_##name, MergeRow_##name},
const RowKernels kKernels[] = {
    {"C", Always, BlendRow_C, MergeRow_C},
    HUEH_ROW_KERNELS(HUEH_ROW_KERNEL_ENTRY)
};

}  // namespace

std::atomic<const RowKernels*> chosen_row_kernels{nullptr};

const RowKernels* AllRowKernels(std::size_t* count) {
  *count = sizeof kKernels / sizeof kKernels[0];
  return kKernels;
}

const RowKernels& ChooseRowKernels() {
  const RowKernels* k = PickRowKernels(kKernels, sizeof kKernels / sizeof kKernels[0]);
  // Relaxed is enough: the pointer leads to constant table entries, so no other write needs
  // publishing with it.
  chosen_row_kernels.store(k, std::memory_order_relaxed);
  return *k;
}

}  // namespace hueh
