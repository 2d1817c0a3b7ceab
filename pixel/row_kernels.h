// The row kernels built into the library, and the one chosen for this CPU.
#ifndef HUEH_PIXEL_ROW_KERNELS_H
#define HUEH_PIXEL_ROW_KERNELS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hueh {

using BlendRowFn = void (*)(uint8_t* dst, uint32_t position, const uint8_t* slider,
                            uint32_t dst_stride, uint32_t slider_stride, uint32_t count);
using MergeRowFn = void (*)(uint8_t* out, uint32_t position, const uint8_t* src,
                            const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                            uint32_t slider_stride, uint32_t alpha_stride, uint32_t count);

// One variant of the colour row loops. Every variant gives the bytes of the
// plain loops, for every argument.
struct RowKernels {
  const char* name;
  bool (*supported)();  // whether this CPU and OS can run it
  BlendRowFn blend;
  MergeRowFn merge;
};

// Every variant built in, the plain loops first, the fastest last.
const RowKernels* AllRowKernels(std::size_t* count);
// The variant a build takes from the table: the last one this CPU supports
// (pick_row_kernels.cpp, alone in its file so that a test build of the
// library can link its own).
const RowKernels* PickRowKernels(const RowKernels* table, std::size_t count);
// The fastest supported variant, chosen on first use. Threads that race on
// the first call all store the same choice, so no lock is needed.
const RowKernels& ChooseRowKernels();
extern std::atomic<const RowKernels*> chosen_row_kernels;
inline const RowKernels& ChosenRowKernels() {
  const RowKernels* k = chosen_row_kernels.load(std::memory_order_relaxed);
  return k != nullptr ? *k : ChooseRowKernels();
}

}  // namespace hueh

#endif
