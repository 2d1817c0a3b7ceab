/*
 * Tables the row loop variants and caches the one picked for this CPU, so later calls need just an
 * atomic load.
 */
#include "row_kernels.h"

#include <atomic>

#include "cpu_features.h"
#include "row.h"

namespace hueh {

namespace {

// Gives the plain loops a check that passes on every CPU, so the table has a usable entry.
bool Always() { return true; }

// Fastest last.
const RowKernels kKernels[] = {
    {"C", Always, BlendRow_C, MergeRow_C},
#if defined(__x86_64__) || defined(__i386__)
    {"SSE2", CpuHasSse2, BlendRow_SSE2, MergeRow_SSE2},
    {"SSE41", CpuHasSse41, BlendRow_SSE41, MergeRow_SSE41},
    {"AVX2", CpuHasAvx2Fma, BlendRow_AVX2, MergeRow_AVX2},
    {"AVX512", CpuHasAvx512, BlendRow_AVX512, MergeRow_AVX512},
#endif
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
