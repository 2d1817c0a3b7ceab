// The AVX2 kernel's passes of eight pixels, the rest of a run: the 128-bit
// kernel's steps for the channels and the hue's wrap (hue_exact_sse.h), the
// divisions and the doubles in 256-bit vectors, eight quotients in one float
// division and p and q-or-t four a vector, with H / 60.0 by FMA; the bytes
// placed by one shuffle, as in the 256-bit kernel. The same operations lane
// for lane as every kernel (hue_exact.h); included by row_avx2.cpp only,
// after hue_exact_sse.h.
#ifndef HUEH_PIXEL_HUE_EXACT_AVX2_NARROW_H
#define HUEH_PIXEL_HUE_EXACT_AVX2_NARROW_H

#include <immintrin.h>

#include "hue_exact.h"

namespace hueh {
namespace avx2 {
namespace {
namespace narrow {

struct State : lanes128::State<8> {
  State(const Words32::In<8>& in, Words32::Out<8>& out) : lanes128::State<8>(in, out) {}
  __m256d vd[2], a[2];  // pixels 0-3, 4-7
};

// Lanes 0-3 and 4-7 of eight 16-bit lanes as doubles.
__m256d LowDoubles(__m128i x) { return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(x)); }
__m256d HighDoubles(__m128i x) { return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_unpackhi_epi64(x, x))); }

// floor(n / (255 * delta)), n = 15300 * (k + delta) + delta * w, the eight
// pixels' 32-bit lanes in one float division; then a = delta / v.
__attribute__((always_inline)) inline void Divisions(State& s) {
  const __m128i step = _mm_set1_epi16(exact::kHueStep);
  const __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi16(s.kd[0], s.delta[0]), _mm_unpacklo_epi16(s.kd[0], s.delta[0]));
  const __m256i factors = _mm256_set_m128i(_mm_unpackhi_epi16(step, s.w[0]), _mm_unpacklo_epi16(step, s.w[0]));
  const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, factors)),
                                 _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, _mm256_set1_epi32(255 << 16))));
  const __m256i whole = _mm256_cvttps_epi32(q);
  s.whole[0] = _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
  s.vd[0] = LowDoubles(s.v[0]);
  s.vd[1] = HighDoubles(s.v[0]);
  s.a[0] = _mm256_div_pd(LowDoubles(s.delta[0]), s.vd[0]);
  s.a[1] = _mm256_div_pd(HighDoubles(s.delta[0]), s.vd[1]);
}

// i = H / 60 as (H * 1093) >> 16; g = |H / 60.0 - (i | 1)|, H / 60.0 as H *
// hi + H * lo with 1/60 split in two doubles; p = (1 - a) * v and x = (1 -
// a * g) * v, truncated. Each pixel's word holds p, x, v; by sector, b g r:
// 0 p x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v, placed by a byte
// shuffle whose control is looked up by sector (byte 3 cleared).
__attribute__((always_inline)) inline void Finish(State& s) {
  const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
  const __m256d hi60 = _mm256_set1_pd(0x1.1111111111111p-6), lo60 = _mm256_set1_pd(0x1.1111111111111p-62);
  const __m128i i = _mm_mulhi_epu16(s.h[0], _mm_set1_epi16(1093));
  const __m128i odd = _mm_or_si128(i, _mm_set1_epi16(1));
  __m128i p[2], x[2];
  _Pragma("GCC unroll 2") for (int q = 0; q < 2; ++q) {
    const __m256d h = q == 0 ? LowDoubles(s.h[0]) : HighDoubles(s.h[0]);
    const __m256d o = q == 0 ? LowDoubles(odd) : HighDoubles(odd);
    const __m256d sector = _mm256_fmadd_pd(h, hi60, _mm256_mul_pd(h, lo60));
    const __m256d g = _mm256_andnot_pd(sign, _mm256_sub_pd(sector, o));
    p[q] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(one, s.a[q]), s.vd[q]));
    x[q] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(s.a[q], g)), s.vd[q]));
  }
  const __m128i px = _mm_or_si128(_mm_packs_epi32(p[0], p[1]), _mm_slli_epi16(_mm_packs_epi32(x[0], x[1]), 8));
  const __m256i words = _mm256_set_m128i(_mm_unpackhi_epi16(px, s.v[0]), _mm_unpacklo_epi16(px, s.v[0]));
  const __m256i by_sector = _mm256_setr_epi32(0x80020100, 0x80010200, 0x80000201, 0x80000102,
                                              0x80010002, 0x80020001, 0, 0);
  const __m256i lane_bytes = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C,
                                               0, 0x04040404, 0x08080808, 0x0C0C0C0C);
  const __m256i control = _mm256_add_epi32(_mm256_permutevar8x32_epi32(by_sector, _mm256_cvtepu16_epi32(i)), lane_bytes);
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.out.bgr), _mm256_shuffle_epi8(words, control));
}

struct Kernel {
  using Steps = StepList<&lanes128::Channels<8>, &Divisions, &lanes128::Hue<8>, &Finish>;
};

}  // namespace narrow
}  // namespace
}  // namespace avx2
}  // namespace hueh

#endif
