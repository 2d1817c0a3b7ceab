// The hue rotation in AVX2 doubles: passes of eight groups of four lanes.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations; built with -mavx2 -mfma and without contraction.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

#include "stack_realign.h"
#define HUEH_ISA avx2
#include "lane_walk.h"

namespace hueh {
namespace avx2 {
namespace {

__m256d Trunc(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

// x / d for the dividends met here (whole numbers 0..255 by 255, 0..359 by
// 60) as x * hi + x * lo, with 1/d split into two doubles and one rounding
// in the FMA: bit-identical to the quotient, which the exhaustive check
// proves, at a third of a division's latency.
struct Reciprocal {
  __m256d hi, lo;
};

Reciprocal ReciprocalOf(double hi, double lo) { return {_mm256_set1_pd(hi), _mm256_set1_pd(lo)}; }

__m256d Divide(__m256d x, const Reciprocal& r) { return _mm256_fmadd_pd(x, r.hi, _mm256_mul_pd(x, r.lo)); }

__m256d Equal(__m256d x, __m256d y) {
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(x), _mm256_castpd_si256(y)));
}

// The divisions have long latencies: several independent groups of four
// lanes, each step written for all of them in turn, keep the divider and the
// multipliers busy; the walk does its scalar work between the steps.
template <uint32_t kPixels>
struct State {
  static constexpr int kGroups = kPixels / 4;
  State(const Words32::In<kPixels>& in, Words32::Out<kPixels>& out) : in(in), out(out) {}
  const Words32::In<kPixels>& in;
  Words32::Out<kPixels>& out;
  __m256d b[kGroups], g[kGroups], r[kGroups], v[kGroups], delta[kGroups];
  __m256d red[kGroups], green[kGroups], quotient[kGroups], a[kGroups], offset[kGroups], h[kGroups];
};

#define HUEH_STEP template <uint32_t kPixels> __attribute__((always_inline)) inline void
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < State<kPixels>::kGroups; ++j)

// The channels as whole numbers, from words b | g << 8 | r << 16.
HUEH_STEP Channels(State<kPixels>& s) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  HUEH_EACH(j) {
    const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(s.in.bgr + 4 * j));
    s.b[j] = _mm256_cvtepi32_pd(_mm_and_si128(words, byte));
    s.g[j] = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(words, 8), byte));
    s.r[j] = _mm256_cvtepi32_pd(_mm_srli_epi32(words, 16));
  }
}

// v = max, delta = v - min; every lane holds a colour, so neither is 0.
HUEH_STEP MaxAndDelta(State<kPixels>& s) {
  HUEH_EACH(j) {
    s.v[j] = _mm256_max_pd(_mm256_max_pd(s.r[j], s.g[j]), s.b[j]);
    s.delta[j] = _mm256_sub_pd(s.v[j], _mm256_min_pd(_mm256_min_pd(s.r[j], s.g[j]), s.b[j]));
  }
}

// h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
// else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
// The red mask is applied last, so the green one may include red lanes.
// Whole numbers are equal when their bits are: the integer compare gives
// masks that the compiler uses as they are in several blends.
HUEH_STEP HueQuotient(State<kPixels>& s) {
  const __m256d c60 = _mm256_set1_pd(60.0);
  HUEH_EACH(j) {
    s.red[j] = Equal(s.r[j], s.v[j]);
    s.green[j] = Equal(s.g[j], s.v[j]);
    __m256d k = _mm256_sub_pd(s.r[j], s.g[j]);
    k = _mm256_blendv_pd(k, _mm256_sub_pd(s.b[j], s.r[j]), s.green[j]);
    k = _mm256_blendv_pd(k, _mm256_sub_pd(s.g[j], s.b[j]), s.red[j]);
    s.quotient[j] = _mm256_div_pd(_mm256_mul_pd(k, c60), s.delta[j]);
  }
}

// a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
// every pair of channel values (the exhaustive check covers them all).
HUEH_STEP Saturation(State<kPixels>& s) {
  HUEH_EACH(j) s.a[j] = _mm256_div_pd(s.delta[j], s.v[j]);
}

__m128i LoadFourBytes(const uint8_t* p) {
  int four;
  std::memcpy(&four, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
}

// offset = (s / 255.0) * 359.0
HUEH_STEP Offset(State<kPixels>& s) {
  // 1/255 to the nearest double, then what it misses, rounded.
  const Reciprocal by255 = ReciprocalOf(0x1.0101010101010p-8, 0x1.0101010101010p-64);
  HUEH_EACH(j) {
    const __m256d slider = _mm256_cvtepi32_pd(LoadFourBytes(s.in.s + 4 * j));
    s.offset[j] = _mm256_mul_pd(Divide(slider, by255), _mm256_set1_pd(359.0));
  }
}

// h = trunc((h0 + offset) + 360.0) % 360. The red h0 is left unwrapped
// (up to 420): a whole turn more changes neither truncation, as offset is
// a whole number or far from one, so the sum lies in [360, 1440) and the
// last wrap takes off one to three turns. This shortens the red chain.
HUEH_STEP Hue(State<kPixels>& s) {
  const __m256d c360 = _mm256_set1_pd(360.0);
  const __m256d per_turn = _mm256_set1_pd(1.0 / 360.0), half_turn = _mm256_set1_pd(0.5 / 360.0);
  HUEH_EACH(j) {
    __m256d base = _mm256_blendv_pd(_mm256_set1_pd(240.0), _mm256_set1_pd(120.0), s.green[j]);
    base = _mm256_blendv_pd(base, c360, s.red[j]);
    const __m256d y = _mm256_add_pd(s.quotient[j], base);
    const __m256d h0 = _mm256_blendv_pd(y, Trunc(y), s.red[j]);
    const __m256d x = Trunc(_mm256_add_pd(_mm256_add_pd(h0, s.offset[j]), c360));
    // Whole turns in x, from (x + 0.5) / 360 (at least 1/720 from a whole
    // number, far beyond the FMA's one rounding); x - 360 * turns is exact.
    const __m256d turns = Trunc(_mm256_fmadd_pd(x, per_turn, half_turn));
    s.h[j] = _mm256_fnmadd_pd(turns, c360, x);
  }
}

// i = trunc(h / 60.0) (below 6), f = h / 60.0 - i; then
// p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v, placed
// by sector as (r', g', b'): 0 (v, t, p), 1 (q, v, p), 2 (p, v, t),
// 3 (p, q, v), 4 (t, p, v), 5 (v, p, q). Each channel is trunc of a value
// in [0, 255], so the four lanes' p, q, t, v pack into the bytes of one
// vector (p of lane n at byte n, q at 4 + n, t at 8 + n, v at 12 + n), and
// one byte shuffle, its control looked up by sector, places them.
HUEH_STEP Place(State<kPixels>& s) {
  const __m256d one = _mm256_set1_pd(1.0);
  // 1/60 to the nearest double, then what it misses, rounded.
  const Reciprocal by60 = ReciprocalOf(0x1.1111111111111p-6, 0x1.1111111111111p-62);
  const __m256i by_sector = _mm256_setr_epi32(0x800C0800, 0x80040C00, 0x80000C08, 0x8000040C,
                                              0x8008000C, 0x800C0004, 0, 0);
  const __m128i lane_bytes = _mm_setr_epi32(0, 0x01010101, 0x02020202, 0x03030303);
  HUEH_EACH(j) {
    const __m256d sector = Divide(s.h[j], by60);
    const __m256d whole = Trunc(sector);
    const __m256d f = _mm256_sub_pd(sector, whole);
    const __m256d a = s.a[j], v = s.v[j];
    const __m256d p = _mm256_mul_pd(_mm256_sub_pd(one, a), v);
    const __m256d q = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a, f)), v);
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f), a)), v);
    const __m128i pqtv = _mm_packus_epi16(_mm_packus_epi32(_mm256_cvttpd_epi32(p), _mm256_cvttpd_epi32(q)),
                                          _mm_packus_epi32(_mm256_cvttpd_epi32(t), _mm256_cvttpd_epi32(v)));
    const __m128i i = _mm256_cvttpd_epi32(whole);
    const __m128i control = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(by_sector, _mm256_castsi128_si256(i)));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.bgr + 4 * j), _mm_shuffle_epi8(pqtv, _mm_add_epi32(control, lane_bytes)));
  }
}

#undef HUEH_STEP
#undef HUEH_EACH

struct Kernel {
  using Lanes = Words32;
  // Eight groups also on 32-bit x86, with half the vector registers: the
  // spills cost less there than the latency fewer groups leave exposed.
  static constexpr uint32_t kPass = 32, kGroup = 4;
  template <uint32_t kPixels>
  using State = avx2::State<kPixels>;
  template <uint32_t kPixels>
  using Steps = StepList<&Channels<kPixels>, &MaxAndDelta<kPixels>, &HueQuotient<kPixels>, &Saturation<kPixels>,
                         &Offset<kPixels>, &Hue<kPixels>, &Place<kPixels>>;
};

}  // namespace
}  // namespace avx2

HUEH_REALIGN_STACK void BlendRow_AVX2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  avx2::BlendRowOn<avx2::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  avx2::MergeRowOn<avx2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
