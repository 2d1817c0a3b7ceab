// What the processor and the operating system let the row kernels use.
#ifndef HUEH_PIXEL_CPU_FEATURES_H
#define HUEH_PIXEL_CPU_FEATURES_H

namespace hueh {

bool CpuHasSse2();
// AVX2 and FMA, with the OS saving the 256-bit registers across switches.
bool CpuHasAvx2Fma();

}  // namespace hueh

#endif
