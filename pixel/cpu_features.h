// What the processor and the operating system let the row kernels use.
#ifndef HUEH_PIXEL_CPU_FEATURES_H
#define HUEH_PIXEL_CPU_FEATURES_H

#include <cstdint>

namespace hueh {

// Instruction-set extensions a kernel may need, as bits. The AVX ones count
// only where the OS saves their registers: the 256-bit ones for AVX2 and
// FMA, with the opmask and 512-bit ones (on 32-bit x86 only the eight it
// has) for AVX-512.
enum CpuFeature : uint32_t {
  kSse2 = 1u << 0,
  kSsse3 = 1u << 1,
  kSse41 = 1u << 2,
  kAvx2 = 1u << 3,
  kFma = 1u << 4,
  kBmi2 = 1u << 5,
  kAvx512F = 1u << 6,
  kAvx512Bw = 1u << 7,
  kAvx512Vl = 1u << 8,
  kAvx512Vbmi = 1u << 9,
};

// Whether this CPU and OS have every feature in `features`.
bool CpuHas(uint32_t features);

// The same as a function of no arguments, for the kernel table.
template <uint32_t kFeatures>
bool CpuHasAll() {
  return CpuHas(kFeatures);
}

}  // namespace hueh

#endif
