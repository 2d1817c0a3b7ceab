// The hue rotation four lanes at a time in AVX2 doubles, two groups per pass.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations; built with -mavx2 -mfma and without contraction.
#include "row_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace hueh {
namespace avx2 {
namespace {

__m256d Trunc(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }

// x / d as the product with 1/d corrected by the FMA residual; bit-identical
// to the quotient for the dividends met here (0..255 by 255, 0..359 by 60),
// which the exhaustive check proves.
__m256d DivideByConstant(__m256d x, __m256d d, __m256d reciprocal) {
  const __m256d q = _mm256_mul_pd(x, reciprocal);
  const __m256d residual = _mm256_fnmadd_pd(q, d, x);
  return _mm256_fmadd_pd(residual, reciprocal, q);
}

// x >= limit ? x - limit : x, for whole numbers below 2 * limit.
__m256d WrapOnce(__m256d x, __m256d limit) {
  return _mm256_sub_pd(x, _mm256_and_pd(_mm256_cmp_pd(x, limit, _CMP_GE_OQ), limit));
}

__m128i HueRotate4(__m128i w) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m256d b = _mm256_cvtepi32_pd(_mm_and_si128(w, byte));
  const __m256d g = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 8), byte));
  const __m256d r = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 16), byte));
  const __m256d s = _mm256_cvtepi32_pd(_mm_srli_epi32(w, 24));
  const __m256d c60 = _mm256_set1_pd(60.0), c360 = _mm256_set1_pd(360.0);
  const __m256d one = _mm256_set1_pd(1.0);

  // offset = (s / 255.0) * 359.0
  const __m256d offset = _mm256_mul_pd(
      DivideByConstant(s, _mm256_set1_pd(255.0), _mm256_set1_pd(1.0 / 255.0)), _mm256_set1_pd(359.0));

  // v = max, delta = v - min; every lane is chromatic, so delta > 0.
  const __m256d v = _mm256_max_pd(_mm256_max_pd(r, g), b);
  const __m256d delta = _mm256_sub_pd(v, _mm256_min_pd(_mm256_min_pd(r, g), b));

  // h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
  // else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
  const __m256d red = _mm256_cmp_pd(r, v, _CMP_EQ_OQ);
  const __m256d green = _mm256_andnot_pd(red, _mm256_cmp_pd(g, v, _CMP_EQ_OQ));
  __m256d k = _mm256_mul_pd(_mm256_sub_pd(r, g), c60);
  k = _mm256_blendv_pd(k, _mm256_mul_pd(_mm256_sub_pd(b, r), c60), green);
  k = _mm256_blendv_pd(k, _mm256_mul_pd(_mm256_sub_pd(g, b), c60), red);
  const __m256d quotient = _mm256_div_pd(k, delta);
  const __m256d h_red = WrapOnce(Trunc(_mm256_add_pd(quotient, c360)), c360);
  const __m256d base = _mm256_blendv_pd(_mm256_set1_pd(240.0), _mm256_set1_pd(120.0), green);
  const __m256d h0 = _mm256_blendv_pd(_mm256_add_pd(quotient, base), h_red, red);

  // h = trunc((h0 + offset) + 360.0) % 360; the sum lies in [360, 1079).
  const __m256d h = WrapOnce(_mm256_sub_pd(Trunc(_mm256_add_pd(_mm256_add_pd(h0, offset), c360)), c360), c360);

  // a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
  // every pair of channel values (the exhaustive check covers them all).
  const __m256d a = _mm256_div_pd(delta, v);

  // i = trunc(h / 60.0) (below 6), f = h / 60.0 - i.
  const __m256d sector = DivideByConstant(h, c60, _mm256_set1_pd(1.0 / 60.0));
  const __m256d i = Trunc(sector);
  const __m256d f = _mm256_sub_pd(sector, i);

  // p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v.
  const __m256d p = _mm256_mul_pd(_mm256_sub_pd(one, a), v);
  const __m256d q = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a, f)), v);
  const __m256d t = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f), a)), v);

  // Sector table: i = 0 (v, t, p), 1 (q, v, p), 2 (p, v, t), 3 (p, q, v),
  // 4 (t, p, v), 5 (v, p, q) as (r', g', b').
  const auto is = [&](double n) { return _mm256_cmp_pd(i, _mm256_set1_pd(n), _CMP_EQ_OQ); };
  const __m256d i0 = is(0), i1 = is(1), i2 = is(2), i3 = is(3), i4 = is(4), i5 = is(5);
  __m256d r_out = _mm256_blendv_pd(p, t, i4);
  r_out = _mm256_blendv_pd(r_out, q, i1);
  r_out = _mm256_blendv_pd(r_out, v, _mm256_or_pd(i0, i5));
  __m256d g_out = _mm256_blendv_pd(p, t, i0);
  g_out = _mm256_blendv_pd(g_out, q, i3);
  g_out = _mm256_blendv_pd(g_out, v, _mm256_or_pd(i1, i2));
  __m256d b_out = _mm256_blendv_pd(p, t, i2);
  b_out = _mm256_blendv_pd(b_out, q, i5);
  b_out = _mm256_blendv_pd(b_out, v, _mm256_or_pd(i3, i4));

  // Each channel is trunc of a value in [0, 255].
  const __m128i bo = _mm256_cvttpd_epi32(b_out);
  const __m128i go = _mm256_cvttpd_epi32(g_out);
  const __m128i ro = _mm256_cvttpd_epi32(r_out);
  return _mm_or_si128(bo, _mm_or_si128(_mm_slli_epi32(go, 8), _mm_slli_epi32(ro, 16)));
}

// Fills lanes past the end of a batch: any chromatic pixel will do.
constexpr uint32_t kPadding = 0x00FF0000u;

}  // namespace
}  // namespace avx2

HUEH_REALIGN_STACK void HueLanes_AVX2(const uint32_t* in, uint32_t* out, uint32_t n) {
  using namespace avx2;
  uint32_t i = 0;
  // Two independent groups per pass keep the divider busy.
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), HueRotate4(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), HueRotate4(y));
  }
  if (i < n) {
    uint32_t rest_in[8], rest_out[8];
    for (uint32_t j = 0; j < 8; ++j) rest_in[j] = i + j < n ? in[i + j] : kPadding;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest_in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest_out), HueRotate4(x));
    if (n - i > 4) {
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest_in + 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rest_out + 4), HueRotate4(y));
    }
    for (uint32_t j = 0; i + j < n; ++j) out[i + j] = rest_out[j];
  }
}

void BlendRow_AVX2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowLanes(HueLanes_AVX2, dst, position, slider, dst_stride, slider_stride, count);
}

void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowLanes(HueLanes_AVX2, out, position, src, slider, alpha, src_stride, slider_stride,
                alpha_stride, count);
}

}  // namespace hueh

#endif
