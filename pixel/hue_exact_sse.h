// The hue rotation in 128-bit vectors, for row_sse2.cpp and row_sse41.cpp:
// whole-number hue and sector in 16-bit lanes, eight pixels a vector (taken
// from and given back as 32-bit words), and p and the one of q or t a pixel
// needs in doubles, two a vector. hue_exact.h derives the formulation and
// says what the exhaustive check proves; each step names the part it
// computes. Compiled into each file's namespace HUEH_ISA, after lane_walk.h,
// as lanes128::Kernel; the AVX2 file's passes of eight pixels take its
// integer steps (hue_exact_avx2_narrow.h). With SSE4.1 the selects, wraps
// and packs take one instruction each.
#ifndef HUEH_PIXEL_HUE_EXACT_SSE_H
#define HUEH_PIXEL_HUE_EXACT_SSE_H

#include <emmintrin.h>
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "hue_exact.h"

namespace hueh {
namespace HUEH_ISA {
namespace {
namespace lanes128 {

__m128i Set16(int x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
#if defined(__SSE4_1__)
  return _mm_blendv_epi8(no, yes, mask);
#else
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
#endif
}

// x mod 360 for x in [0, 720).
__m128i WrapOnce(__m128i x) {
#if defined(__SSE4_1__)
  return _mm_min_epu16(x, _mm_sub_epi16(x, Set16(360)));
#else
  return _mm_sub_epi16(x, _mm_and_si128(_mm_cmpgt_epi16(x, Set16(359)), Set16(360)));
#endif
}

// 32-bit lanes of whole numbers 0..255 (or 0..65535 with SSE4.1) as 16-bit.
__m128i Pack(__m128i low, __m128i high) {
#if defined(__SSE4_1__)
  return _mm_packus_epi32(low, high);
#else
  return _mm_packs_epi32(low, high);
#endif
}

// Lanes 2q, 2q + 1 of eight, from their 32-bit halves, as doubles. (The
// AVX2 file takes only the integer steps and leaves these two unused.)
[[maybe_unused]] __m128d Pair(__m128i low, __m128i high, int q) {
  switch (q) {
    case 0: return _mm_cvtepi32_pd(low);
    case 1: return _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low));
    case 2: return _mm_cvtepi32_pd(high);
    default: return _mm_cvtepi32_pd(_mm_unpackhi_epi64(high, high));
  }
}
[[maybe_unused]] __m128i FromPairs(const __m128i* q) {
  return _mm_packs_epi32(_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3]));
}

// Groups of eight lanes, each step written for all of them in turn: the
// conversions and divisions of one overlap the others'.
template <uint32_t kPixels>
struct State {
  static constexpr int kGroups = kPixels / 8;
  State(const Words32::In<kPixels>& in, Words32::Out<kPixels>& out) : in(in), out(out) {}
  const Words32::In<kPixels>& in;
  Words32::Out<kPixels>& out;
  __m128i s[kGroups], v[kGroups], delta[kGroups], red[kGroups], green[kGroups], kd[kGroups], w[kGroups];
  __m128i whole[kGroups], h[kGroups];
  __m128d vd[4 * kGroups], a[4 * kGroups];
  __m128i p[4 * kGroups], x[4 * kGroups];
};

#define HUEH_STEP template <uint32_t kPixels> __attribute__((always_inline)) inline void
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < State<kPixels>::kGroups; ++j)

// max, delta = max - min, the max channel (red first, then green), its k
// + delta and the slider's w (hue_exact.h).
HUEH_STEP Channels(State<kPixels>& s) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  HUEH_EACH(j) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(s.in.bgr + 8 * j));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(s.in.bgr + 8 * j + 4));
    const __m128i b = Pack(_mm_and_si128(low, byte), _mm_and_si128(high, byte));
    const __m128i g = Pack(_mm_and_si128(_mm_srli_epi32(low, 8), byte), _mm_and_si128(_mm_srli_epi32(high, 8), byte));
    const __m128i r = Pack(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
    s.s[j] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.in.s + 8 * j)), _mm_setzero_si128());
    s.v[j] = _mm_max_epi16(_mm_max_epi16(r, g), b);
    s.delta[j] = _mm_sub_epi16(s.v[j], _mm_min_epi16(_mm_min_epi16(r, g), b));
    s.red[j] = _mm_cmpeq_epi16(r, s.v[j]);
    s.green[j] = _mm_cmpeq_epi16(g, s.v[j]);
    const __m128i k = Select(s.green[j], _mm_sub_epi16(b, r), _mm_sub_epi16(r, g));
    s.kd[j] = _mm_add_epi16(Select(s.red[j], _mm_sub_epi16(g, b), k), s.delta[j]);
    // w = 104 s, or for a red max 255 * floor(104 s / 255) (s * 26729 >> 16).
    const __m128i whole_part = _mm_mulhi_epu16(s.s[j], Set16(26729));
    s.w[j] = Select(s.red[j], _mm_mullo_epi16(whole_part, Set16(255)),
                    _mm_mullo_epi16(s.s[j], Set16(exact::kSliderFraction)));
  }
}

// floor(n / (255 * delta)), n = 15300 * (k + delta) + delta * w, by one
// float division of 32-bit lanes made by pmaddwd.
HUEH_STEP HueQuotient(State<kPixels>& s) {
  const __m128i step = Set16(exact::kHueStep), by255 = _mm_set1_epi32(255 << 16);
  HUEH_EACH(j) {
    const __m128i low = _mm_unpacklo_epi16(s.kd[j], s.delta[j]), high = _mm_unpackhi_epi16(s.kd[j], s.delta[j]);
    const __m128 q_low = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(low, _mm_unpacklo_epi16(step, s.w[j]))),
                                    _mm_cvtepi32_ps(_mm_madd_epi16(low, by255)));
    const __m128 q_high = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(high, _mm_unpackhi_epi16(step, s.w[j]))),
                                     _mm_cvtepi32_ps(_mm_madd_epi16(high, by255)));
    s.whole[j] = _mm_packs_epi32(_mm_cvttps_epi32(q_low), _mm_cvttps_epi32(q_high));
  }
}

// a = delta / v, the plain function's sat / 255.0, while the hue's
// division runs.
HUEH_STEP Saturation(State<kPixels>& s) {
  const __m128i zero = _mm_setzero_si128();
  HUEH_EACH(j) {
    const __m128i v_low = _mm_unpacklo_epi16(s.v[j], zero), v_high = _mm_unpackhi_epi16(s.v[j], zero);
    const __m128i d_low = _mm_unpacklo_epi16(s.delta[j], zero), d_high = _mm_unpackhi_epi16(s.delta[j], zero);
    _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
      s.vd[4 * j + q] = Pair(v_low, v_high, q);
      s.a[4 * j + q] = _mm_div_pd(Pair(d_low, d_high, q), s.vd[4 * j + q]);
    }
  }
}

// H = (base + 300 + s + whole) mod 360, base 0, 120, 240 by max channel;
// the sum lies in [300, 1020), so two wraps take it below 360.
HUEH_STEP Hue(State<kPixels>& s) {
  HUEH_EACH(j) {
    const __m128i base = Select(s.red[j], Set16(300), Select(s.green[j], Set16(420), Set16(540)));
    s.h[j] = WrapOnce(WrapOnce(_mm_add_epi16(_mm_add_epi16(base, s.s[j]), s.whole[j])));
  }
}

// i = H / 60 as (H * 1093) >> 16; g = |H / 60.0 - (i | 1)|, H / 60.0 by a
// division (without FMA, which these kernels may not assume, nothing cheaper
// is exact); then p = (1 - a) * v and (1 - a * g) * v, truncated.
HUEH_STEP Corners(State<kPixels>& s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128d one = _mm_set1_pd(1.0), sign = _mm_set1_pd(-0.0);
  const __m128d c60 = _mm_set1_pd(60.0);
  HUEH_EACH(j) {
    const __m128i odd = _mm_or_si128(_mm_mulhi_epu16(s.h[j], Set16(1093)), Set16(1));
    const __m128i h_low = _mm_unpacklo_epi16(s.h[j], zero), h_high = _mm_unpackhi_epi16(s.h[j], zero);
    const __m128i o_low = _mm_unpacklo_epi16(odd, zero), o_high = _mm_unpackhi_epi16(odd, zero);
    _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
      const int n = 4 * j + q;
      const __m128d sector = _mm_div_pd(Pair(h_low, h_high, q), c60);
      const __m128d g = _mm_andnot_pd(sign, _mm_sub_pd(sector, Pair(o_low, o_high, q)));
      s.p[n] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, s.a[n]), s.vd[n]));
      s.x[n] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(s.a[n], g)), s.vd[n]));
    }
  }
}

// By sector, b g r: 0 p x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v.
HUEH_STEP Place(State<kPixels>& s) {
  HUEH_EACH(j) {
    const __m128i p = FromPairs(s.p + 4 * j), x = FromPairs(s.x + 4 * j), v = s.v[j], h = s.h[j];
    const __m128i c1 = _mm_cmpgt_epi16(h, Set16(59)), c2 = _mm_cmpgt_epi16(h, Set16(119));
    const __m128i c3 = _mm_cmpgt_epi16(h, Set16(179)), c4 = _mm_cmpgt_epi16(h, Set16(239));
    const __m128i c5 = _mm_cmpgt_epi16(h, Set16(299));
    const __m128i b = Select(c5, x, Select(c3, v, Select(c2, x, p)));
    const __m128i g = Select(c4, p, Select(c3, x, Select(c1, v, x)));
    const __m128i r = Select(c5, v, Select(c4, x, Select(c2, p, Select(c1, x, v))));
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.bgr + 8 * j), _mm_unpacklo_epi16(bg, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.bgr + 8 * j + 4), _mm_unpackhi_epi16(bg, r));
  }
}

#undef HUEH_STEP
#undef HUEH_EACH

struct Kernel {
  // One group a pass on 32-bit x86, whose eight vector registers two
  // groups' values outgrow.
#if defined(__i386__)
  static constexpr uint32_t kPass = 8, kGroup = 8;
#else
  static constexpr uint32_t kPass = 16, kGroup = 8;
#endif
  template <uint32_t kPixels>
  using State = lanes128::State<kPixels>;
  template <uint32_t kPixels>
  using Steps = StepList<&Channels<kPixels>, &HueQuotient<kPixels>, &Saturation<kPixels>, &Hue<kPixels>,
                         &Corners<kPixels>, &Place<kPixels>>;
  // A lone pixel in scalar registers costs less than any pass.
  __attribute__((always_inline)) static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s) {
    return exact::TurnBytes(static_cast<int32_t>(b), static_cast<int32_t>(g), static_cast<int32_t>(r), s);
  }
};

}  // namespace lanes128
}  // namespace
}  // namespace HUEH_ISA
}  // namespace hueh

#endif
