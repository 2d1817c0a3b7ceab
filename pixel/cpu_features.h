// What the processor and the operating system let the row kernels use.
#ifndef HUEH_PIXEL_CPU_FEATURES_H
#define HUEH_PIXEL_CPU_FEATURES_H

namespace hueh {

bool CpuHasSse2();
// SSE4.1, SSSE3 and SSE2, all three.
bool CpuHasSse41();
// AVX2 and FMA, with the OS saving the 256-bit registers across switches.
bool CpuHasAvx2Fma();
// AVX-512 F, BW, VL and VBMI with AVX2, FMA and BMI2, the OS saving the opmask and
// 512-bit registers (on 32-bit x86 only the eight it has).
bool CpuHasAvx512();

}  // namespace hueh

#endif
