// Built with the library's own flags (SSE2 in the 32-bit build, which needs
// it anyway) and never a kernel's, so that nothing here can use an
// instruction the processor is being asked about.
#include "cpu_features.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace hueh {

#if defined(__x86_64__) || defined(__i386__)

namespace {

struct Cpuid {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

Cpuid Leaf(unsigned leaf, unsigned subleaf = 0) {
  Cpuid r;
  if (leaf > static_cast<unsigned>(__get_cpuid_max(0, nullptr))) return r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// The register state the OS saves (XCR0); only to be read when OSXSAVE is
// set. The attribute enables this one instruction, nothing else.
__attribute__((target("xsave"))) uint64_t SavedState() { return _xgetbv(0); }

// The features this CPU reports, AVX ones only with their registers saved.
uint32_t Features() {
  const Cpuid one = Leaf(1), seven = Leaf(7);
  uint32_t f = 0;
  if (one.edx & bit_SSE2) f |= kSse2;
  if (one.ecx & bit_SSSE3) f |= kSsse3;
  if (one.ecx & bit_SSE4_1) f |= kSse41;
  if (seven.ebx & bit_BMI2) f |= kBmi2;
  if ((one.ecx & bit_OSXSAVE) == 0 || (one.ecx & bit_AVX) == 0) return f;
  // XCR0: SSE and AVX state (bits 1, 2); then the opmask (bit 5), the upper
  // halves of zmm0-15 (bit 6) and, in 64-bit code, zmm16-31 (bit 7).
  const uint64_t saved = SavedState();
  constexpr uint64_t kXmmYmm = 0x6;
#if defined(__x86_64__)
  constexpr uint64_t kZmm = 0xE6;
#else
  constexpr uint64_t kZmm = 0x66;
#endif
  if ((saved & kXmmYmm) != kXmmYmm) return f;
  if (one.ecx & bit_FMA) f |= kFma;
  if (seven.ebx & bit_AVX2) f |= kAvx2;
  if ((saved & kZmm) != kZmm) return f;
  if (seven.ebx & bit_AVX512F) f |= kAvx512F;
  if (seven.ebx & bit_AVX512BW) f |= kAvx512Bw;
  if (seven.ebx & bit_AVX512VL) f |= kAvx512Vl;
  if (seven.ecx & bit_AVX512VBMI) f |= kAvx512Vbmi;
  return f;
}

}  // namespace

bool CpuHas(uint32_t features) { return (Features() & features) == features; }

#else

bool CpuHas(uint32_t features) { return features == 0; }

#endif

}  // namespace hueh
