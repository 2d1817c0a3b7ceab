// The hue rotation two lanes at a time in SSE2 doubles, two groups per pass.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations. SSE2 is all the 32-bit library may assume.
#include "row_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace hueh {
namespace sse2 {
namespace {

// Every value truncated here is a whole number of degrees or a channel,
// far inside the 32-bit range.
__m128d Trunc(__m128d x) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); }

__m128d Select(__m128d mask, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// x >= limit ? x - limit : x, for whole numbers below 2 * limit.
__m128d WrapOnce(__m128d x, __m128d limit) {
  return _mm_sub_pd(x, _mm_and_pd(_mm_cmpge_pd(x, limit), limit));
}

// The two pixels in the low half of `w`; the results come back there too.
__m128i HueRotate2(__m128i w) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128d b = _mm_cvtepi32_pd(_mm_and_si128(w, byte));
  const __m128d g = _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 8), byte));
  const __m128d r = _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(w, 16), byte));
  const __m128d s = _mm_cvtepi32_pd(_mm_srli_epi32(w, 24));
  const __m128d c60 = _mm_set1_pd(60.0), c360 = _mm_set1_pd(360.0);
  const __m128d one = _mm_set1_pd(1.0);

  // offset = (s / 255.0) * 359.0
  const __m128d offset = _mm_mul_pd(_mm_div_pd(s, _mm_set1_pd(255.0)), _mm_set1_pd(359.0));

  // v = max, delta = v - min; every lane is chromatic, so delta > 0.
  const __m128d v = _mm_max_pd(_mm_max_pd(r, g), b);
  const __m128d delta = _mm_sub_pd(v, _mm_min_pd(_mm_min_pd(r, g), b));

  // h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
  // else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
  const __m128d red = _mm_cmpeq_pd(r, v);
  const __m128d green = _mm_andnot_pd(red, _mm_cmpeq_pd(g, v));
  __m128d k = _mm_mul_pd(_mm_sub_pd(r, g), c60);
  k = Select(green, _mm_mul_pd(_mm_sub_pd(b, r), c60), k);
  k = Select(red, _mm_mul_pd(_mm_sub_pd(g, b), c60), k);
  const __m128d quotient = _mm_div_pd(k, delta);
  const __m128d h_red = WrapOnce(Trunc(_mm_add_pd(quotient, c360)), c360);
  const __m128d base = Select(green, _mm_set1_pd(120.0), _mm_set1_pd(240.0));
  const __m128d h0 = Select(red, h_red, _mm_add_pd(quotient, base));

  // h = trunc((h0 + offset) + 360.0) % 360; the sum lies in [360, 1079).
  const __m128d h = WrapOnce(_mm_sub_pd(Trunc(_mm_add_pd(_mm_add_pd(h0, offset), c360)), c360), c360);

  // a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
  // every pair of channel values (the exhaustive check covers them all).
  const __m128d a = _mm_div_pd(delta, v);

  // i = trunc(h / 60.0) (below 6), f = h / 60.0 - i.
  const __m128d sector = _mm_div_pd(h, c60);
  const __m128d i = Trunc(sector);
  const __m128d f = _mm_sub_pd(sector, i);

  // p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v.
  const __m128d p = _mm_mul_pd(_mm_sub_pd(one, a), v);
  const __m128d q = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(a, f)), v);
  const __m128d t = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, f), a)), v);

  // Sector table: i = 0 (v, t, p), 1 (q, v, p), 2 (p, v, t), 3 (p, q, v),
  // 4 (t, p, v), 5 (v, p, q) as (r', g', b').
  const auto is = [&](double n) { return _mm_cmpeq_pd(i, _mm_set1_pd(n)); };
  const __m128d i0 = is(0), i1 = is(1), i2 = is(2), i3 = is(3), i4 = is(4), i5 = is(5);
  __m128d r_out = Select(i4, t, p);
  r_out = Select(i1, q, r_out);
  r_out = Select(_mm_or_pd(i0, i5), v, r_out);
  __m128d g_out = Select(i0, t, p);
  g_out = Select(i3, q, g_out);
  g_out = Select(_mm_or_pd(i1, i2), v, g_out);
  __m128d b_out = Select(i2, t, p);
  b_out = Select(i5, q, b_out);
  b_out = Select(_mm_or_pd(i3, i4), v, b_out);

  // Each channel is trunc of a value in [0, 255].
  const __m128i bo = _mm_cvttpd_epi32(b_out);
  const __m128i go = _mm_cvttpd_epi32(g_out);
  const __m128i ro = _mm_cvttpd_epi32(r_out);
  return _mm_or_si128(bo, _mm_or_si128(_mm_slli_epi32(go, 8), _mm_slli_epi32(ro, 16)));
}

// Four pixels as two independent groups, which keeps the divider busy.
__m128i HueRotate4(__m128i w) {
  const __m128i low = HueRotate2(w);
  const __m128i high = HueRotate2(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2)));
  return _mm_unpacklo_epi64(low, high);
}

// Fills lanes past the end of a batch: any chromatic pixel will do.
constexpr uint32_t kPadding = 0x00FF0000u;

}  // namespace
}  // namespace sse2

HUEH_REALIGN_STACK void HueLanes_SSE2(const uint32_t* in, uint32_t* out, uint32_t n) {
  using namespace sse2;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), HueRotate4(x));
  }
  if (i < n) {
    uint32_t rest_in[4], rest_out[4];
    for (uint32_t j = 0; j < 4; ++j) rest_in[j] = i + j < n ? in[i + j] : kPadding;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rest_in));
    const __m128i y = n - i > 2 ? HueRotate4(x) : HueRotate2(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest_out), y);
    for (uint32_t j = 0; i + j < n; ++j) out[i + j] = rest_out[j];
  }
}

void BlendRow_SSE2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowLanes(HueLanes_SSE2, dst, position, slider, dst_stride, slider_stride, count);
}

void MergeRow_SSE2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowLanes(HueLanes_SSE2, out, position, src, slider, alpha, src_stride, slider_stride,
                alpha_stride, count);
}

}  // namespace hueh

#endif
