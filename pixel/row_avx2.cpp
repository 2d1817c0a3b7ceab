// The hue rotation in AVX2 doubles: passes of eight groups of four lanes.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations; built with -mavx2 -mfma and without contraction.
#include "row_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "lane_walk.h"
#include "row_counter.h"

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

__m256d GreaterEqual(__m256d x, double limit) { return _mm256_cmp_pd(x, _mm256_set1_pd(limit), _CMP_GE_OQ); }

// The divisions have long latencies: several independent groups of four
// lanes, each step written for all of them in turn, keep the divider and the
// multipliers busy. Between steps, side(SideStep<n>) lets the walk do its
// scalar work, knowing at compile time which step it is at.
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < kGroups; ++j)

// 4 * kGroups packed pixels in, as many results out.
template <int kGroups, class Side>
void HueRotateGroups(const __m128i* in, __m128i* out, Side& side) {
  side(SideStep<0>{});
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m256d c60 = _mm256_set1_pd(60.0), c360 = _mm256_set1_pd(360.0);
  const __m256d one = _mm256_set1_pd(1.0);
  // 1/255 and 1/60 to the nearest double, then what they miss, rounded.
  const Reciprocal by255 = ReciprocalOf(0x1.0101010101010p-8, 0x1.0101010101010p-64);
  const Reciprocal by60 = ReciprocalOf(0x1.1111111111111p-6, 0x1.1111111111111p-62);

  __m256d b[kGroups], g[kGroups], r[kGroups], s[kGroups];
  HUEH_EACH(j) {
    const __m128i w = in[j];
    b[j] = _mm256_cvtepi32_pd(_mm_and_si128(w, byte));
    g[j] = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 8), byte));
    r[j] = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 16), byte));
    s[j] = _mm256_cvtepi32_pd(_mm_srli_epi32(w, 24));
  }
  side(SideStep<1>{});

  // v = max, delta = v - min. In a chromatic lane both are whole and at
  // least 1, so raising them to 1 changes nothing there; a grey lane, whose
  // result is thrown away, then divides without exception.
  __m256d v[kGroups], delta[kGroups];
  HUEH_EACH(j) {
    v[j] = _mm256_max_pd(_mm256_max_pd(r[j], g[j]), b[j]);
    delta[j] = _mm256_max_pd(_mm256_sub_pd(v[j], _mm256_min_pd(_mm256_min_pd(r[j], g[j]), b[j])), one);
    v[j] = _mm256_max_pd(v[j], one);
  }
  side(SideStep<2>{});

  // h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
  // else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
  // The red mask is applied last, so the green one may include red lanes.
  __m256d red[kGroups], green[kGroups], quotient[kGroups];
  HUEH_EACH(j) {
    red[j] = _mm256_cmp_pd(r[j], v[j], _CMP_EQ_OQ);
    green[j] = _mm256_cmp_pd(g[j], v[j], _CMP_EQ_OQ);
    __m256d k = _mm256_sub_pd(r[j], g[j]);
    k = _mm256_blendv_pd(k, _mm256_sub_pd(b[j], r[j]), green[j]);
    k = _mm256_blendv_pd(k, _mm256_sub_pd(g[j], b[j]), red[j]);
    quotient[j] = _mm256_div_pd(_mm256_mul_pd(k, c60), delta[j]);
  }
  side(SideStep<3>{});

  // a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
  // every pair of channel values (the exhaustive check covers them all).
  __m256d a[kGroups];
  HUEH_EACH(j) a[j] = _mm256_div_pd(delta[j], v[j]);
  side(SideStep<4>{});

  // offset = (s / 255.0) * 359.0
  __m256d offset[kGroups];
  HUEH_EACH(j) offset[j] = _mm256_mul_pd(Divide(s[j], by255), _mm256_set1_pd(359.0));
  side(SideStep<5>{});

  // h = trunc((h0 + offset) + 360.0) % 360. The red h0 is left unwrapped
  // (up to 420): a whole turn more changes neither truncation, as offset is
  // a whole number or far from one, so the sum lies in [360, 1440) and the
  // last wrap takes off one to three turns. This shortens the red chain.
  __m256d h[kGroups];
  HUEH_EACH(j) {
    __m256d base = _mm256_blendv_pd(_mm256_set1_pd(240.0), _mm256_set1_pd(120.0), green[j]);
    base = _mm256_blendv_pd(base, c360, red[j]);
    const __m256d y = _mm256_add_pd(quotient[j], base);
    const __m256d h0 = _mm256_blendv_pd(y, Trunc(y), red[j]);
    const __m256d x = Trunc(_mm256_add_pd(_mm256_add_pd(h0, offset[j]), c360));
    __m256d turns = _mm256_blendv_pd(c360, _mm256_set1_pd(720.0), GreaterEqual(x, 720.0));
    turns = _mm256_blendv_pd(turns, _mm256_set1_pd(1080.0), GreaterEqual(x, 1080.0));
    h[j] = _mm256_sub_pd(x, turns);
  }
  side(SideStep<6>{});

  // i = trunc(h / 60.0) (below 6), f = h / 60.0 - i; then
  // p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v, placed
  // by sector as (r', g', b'): 0 (v, t, p), 1 (q, v, p), 2 (p, v, t),
  // 3 (p, q, v), 4 (t, p, v), 5 (v, p, q). Each channel is trunc of a value
  // in [0, 255], so p, q, t, v fit the bytes of one word per lane, and one
  // byte shuffle, its control looked up by sector, places them.
  const __m256i by_sector = _mm256_setr_epi32(0x80030200, 0x80010300, 0x80000302, 0x80000103,
                                              0x80020003, 0x80030001, 0, 0);
  const __m128i lane_bytes = _mm_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C);
  HUEH_EACH(j) {
    const __m256d sector = Divide(h[j], by60);
    const __m256d whole = Trunc(sector);
    const __m256d f = _mm256_sub_pd(sector, whole);
    const __m256d p = _mm256_mul_pd(_mm256_sub_pd(one, a[j]), v[j]);
    const __m256d q = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a[j], f)), v[j]);
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f), a[j])), v[j]);
    const __m128i pqtv = _mm_or_si128(
        _mm_or_si128(_mm256_cvttpd_epi32(p), _mm_slli_epi32(_mm256_cvttpd_epi32(q), 8)),
        _mm_or_si128(_mm_slli_epi32(_mm256_cvttpd_epi32(t), 16), _mm_slli_epi32(_mm256_cvttpd_epi32(v[j]), 24)));
    const __m128i i = _mm256_cvttpd_epi32(whole);
    const __m128i control = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(by_sector, _mm256_castsi128_si256(i)));
    out[j] = _mm_shuffle_epi8(pqtv, _mm_add_epi32(control, lane_bytes));
  }
  side(SideStep<7>{});
}

#undef HUEH_EACH

// Nothing to do between the steps of a short pass.
struct NoSide {
  template <int kStep>
  void operator()(SideStep<kStep>) {}
};

// The n (1 to 4) words at `in` in four lanes, the last repeated, loaded one
// by one: the walk has just stored them one by one.
__m128i LoadPartial(const uint32_t* in, uint32_t n) {
  const uint32_t last = n - 1;
  return _mm_set_epi32(static_cast<int>(in[last < 3 ? last : 3]), static_cast<int>(in[last < 2 ? last : 2]),
                       static_cast<int>(in[last < 1 ? last : 1]), static_cast<int>(in[0]));
}

struct Kernel {
#if defined(__i386__)
  static constexpr int kGroups = 6;
#else
  static constexpr int kGroups = 8;
#endif
  static constexpr uint32_t kPass = 4 * kGroups, kSideSteps = 8;
  static constexpr bool kGreyLanesSafe = true;

  template <int kGroups, class Side>
  static void Pass(const uint32_t* in, uint32_t* out, Side& side) {
    __m128i x[kGroups], y[kGroups];
    for (int j = 0; j < kGroups; ++j) x[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
    HueRotateGroups<kGroups>(x, y, side);
    for (int j = 0; j < kGroups; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), y[j]);
  }

  template <class Side>
  static void Pass(const uint32_t* in, uint32_t* out, Side& side) {
    Pass<kGroups>(in, out, side);
  }

  __attribute__((flatten)) static uint32_t One(uint32_t word) {
    NoSide none;
    const __m128i x = _mm_set1_epi32(static_cast<int>(word));
    __m128i y;
    HueRotateGroups<1>(&x, &y, none);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(y));
  }

  static void Tail(const uint32_t* in, uint32_t* out, uint32_t n) {
    NoSide none;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) Pass<2>(in + i, out + i, none);
    for (; i < n; i += 4) {
      const uint32_t left = n - i < 4 ? n - i : 4;
      __m128i x = LoadPartial(in + i, left), y;
      HueRotateGroups<1>(&x, &y, none);
      out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(y));
      if (left > 1) out[i + 1] = static_cast<uint32_t>(_mm_extract_epi32(y, 1));
      if (left > 2) out[i + 2] = static_cast<uint32_t>(_mm_extract_epi32(y, 2));
      if (left > 3) out[i + 3] = static_cast<uint32_t>(_mm_extract_epi32(y, 3));
    }
  }
};

}  // namespace
}  // namespace avx2

HUEH_REALIGN_STACK void BlendRow_AVX2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  using K = avx2::Kernel;
  // A lone pixel needs none of the checks of a run.
  if (count == 1) {
    if (CounterVisitsOne(position, dst_stride)) BlendOnePixel<K>(dst, slider);
    return;
  }
  uint32_t visits = BlendRowVisits(dst, position, slider, dst_stride, slider_stride, count);
  if (visits == 0) return;
  if (visits == 1) {
    BlendOnePixel<K>(dst, slider);
    return;
  }
  const int32_t step = static_cast<int32_t>(dst_stride), slider_step = static_cast<int32_t>(slider_stride);
  const uint32_t passes = visits / K::kPass;
  if (passes > 0) {
    BlendWholePasses<K>(dst, slider, step, slider_step, passes);
    const int64_t done = int64_t{passes} * K::kPass;
    dst += done * step;
    slider += done * slider_step;
    visits -= passes * K::kPass;
    if (visits == 0) return;
  }
  BlendPixels<K> pixels{{}, dst, slider, step, slider_step};
  WalkLanes<K, BlendPixels<K>, true>(pixels, visits);
}

HUEH_REALIGN_STACK void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<avx2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
