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

}  // namespace

bool CpuHasSse2() { return (Leaf(1).edx & bit_SSE2) != 0; }

bool CpuHasSse41() {
  const Cpuid one = Leaf(1);
  return (one.ecx & bit_SSE4_1) != 0 && (one.ecx & bit_SSSE3) != 0 && (one.edx & bit_SSE2) != 0;
}

bool CpuHasAvx2Fma() {
  const Cpuid one = Leaf(1);
  const bool osxsave = (one.ecx & bit_OSXSAVE) != 0;
  const bool avx_fma = (one.ecx & bit_AVX) != 0 && (one.ecx & bit_FMA) != 0;
  if (!osxsave || !avx_fma) return false;
  constexpr uint64_t kXmmYmm = 0x6;
  if ((SavedState() & kXmmYmm) != kXmmYmm) return false;
  return (Leaf(7).ebx & bit_AVX2) != 0;
}

bool CpuHasAvx512() {
  if (!CpuHasAvx2Fma()) return false;
  // XCR0: opmask (bit 5), the upper halves of zmm0-15 (bit 6) and, in 64-bit
  // code, zmm16-31 (bit 7), besides SSE and AVX state.
#if defined(__x86_64__)
  constexpr uint64_t kZmm = 0xE6;
#else
  constexpr uint64_t kZmm = 0x66;
#endif
  if ((SavedState() & kZmm) != kZmm) return false;
  const Cpuid seven = Leaf(7);
  const unsigned ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL | bit_BMI2;
  return (seven.ebx & ebx) == ebx && (seven.ecx & bit_AVX512VBMI) != 0;
}

#else

bool CpuHasSse2() { return false; }
bool CpuHasSse41() { return false; }
bool CpuHasAvx2Fma() { return false; }
bool CpuHasAvx512() { return false; }

#endif

}  // namespace hueh
