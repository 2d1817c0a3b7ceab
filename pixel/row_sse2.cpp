// The hue rotation in SSE2 doubles: passes of eight groups of two lanes.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations. SSE2 is all the 32-bit library may assume.
#include "row_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "lane_walk.h"
#include "row_counter.h"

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

// Doubles of the low and high two 32-bit lanes.
__m128d Low(__m128i x) { return _mm_cvtepi32_pd(x); }
__m128d High(__m128i x) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 2, 3, 2))); }

// Two 2-lane truncations joined into four 32-bit lanes.
__m128i Join(__m128d low, __m128d high) {
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

__m128i SelectInt(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The divisions have long latencies: several independent groups of two
// lanes, each step written for all of them in turn, keep the divider busy.
// Between steps, side() lets the walk do its scalar work.
// Whole numbers (degrees, channels) travel in 32-bit lanes, four at a time.
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < kQuads; ++j)
#define HUEH_EACH_HALF(j) _Pragma("GCC unroll 16") for (int j = 0; j < 2 * kQuads; ++j)

// 4 * kQuads packed pixels in, as many results out.
template <int kQuads, class Side>
void HueRotateQuads(const __m128i* in, __m128i* out, Side& side) {
  side();
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128d c60 = _mm_set1_pd(60.0), c360 = _mm_set1_pd(360.0);
  const __m128d one = _mm_set1_pd(1.0);

  __m128i b4[kQuads], g4[kQuads], r4[kQuads], s4[kQuads];
  HUEH_EACH(j) {
    b4[j] = _mm_and_si128(in[j], byte);
    g4[j] = _mm_and_si128(_mm_srli_epi32(in[j], 8), byte);
    r4[j] = _mm_and_si128(_mm_srli_epi32(in[j], 16), byte);
    s4[j] = _mm_srli_epi32(in[j], 24);
  }
  side();

  // v = max, delta = v - min; every lane is chromatic, so delta > 0.
  __m128d b[2 * kQuads], g[2 * kQuads], r[2 * kQuads], v[2 * kQuads], delta[2 * kQuads];
  HUEH_EACH_HALF(j) {
    const bool high = j & 1;
    b[j] = high ? High(b4[j / 2]) : Low(b4[j / 2]);
    g[j] = high ? High(g4[j / 2]) : Low(g4[j / 2]);
    r[j] = high ? High(r4[j / 2]) : Low(r4[j / 2]);
    v[j] = _mm_max_pd(_mm_max_pd(r[j], g[j]), b[j]);
    delta[j] = _mm_sub_pd(v[j], _mm_min_pd(_mm_min_pd(r[j], g[j]), b[j]));
  }
  side();

  // h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
  // else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
  __m128d red[2 * kQuads], green[2 * kQuads], quotient[2 * kQuads];
  HUEH_EACH_HALF(j) {
    red[j] = _mm_cmpeq_pd(r[j], v[j]);
    green[j] = _mm_andnot_pd(red[j], _mm_cmpeq_pd(g[j], v[j]));
    __m128d k = _mm_sub_pd(r[j], g[j]);
    k = Select(green[j], _mm_sub_pd(b[j], r[j]), k);
    k = Select(red[j], _mm_sub_pd(g[j], b[j]), k);
    quotient[j] = _mm_div_pd(_mm_mul_pd(k, c60), delta[j]);
  }
  side();

  // a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
  // every pair of channel values (the exhaustive check covers them all).
  __m128d a[2 * kQuads];
  HUEH_EACH_HALF(j) a[j] = _mm_div_pd(delta[j], v[j]);
  side();

  // offset = (s / 255.0) * 359.0
  __m128d offset[2 * kQuads];
  HUEH_EACH_HALF(j) {
    const __m128d s = (j & 1) ? High(s4[j / 2]) : Low(s4[j / 2]);
    offset[j] = _mm_mul_pd(_mm_div_pd(s, _mm_set1_pd(255.0)), _mm_set1_pd(359.0));
  }
  side();

  // h = trunc((h0 + offset) + 360.0) % 360; the sum lies in [360, 1079).
  __m128d sum[2 * kQuads];
  HUEH_EACH_HALF(j) {
    const __m128d h_red = WrapOnce(Trunc(_mm_add_pd(quotient[j], c360)), c360);
    const __m128d base = Select(green[j], _mm_set1_pd(120.0), _mm_set1_pd(240.0));
    const __m128d h0 = Select(red[j], h_red, _mm_add_pd(quotient[j], base));
    sum[j] = _mm_add_pd(_mm_add_pd(h0, offset[j]), c360);
  }
  side();
  __m128i h[kQuads];
  HUEH_EACH(j) {
    const __m128i x = Join(sum[2 * j], sum[2 * j + 1]);
    const __m128i wrap = SelectInt(_mm_cmpgt_epi32(x, _mm_set1_epi32(719)), _mm_set1_epi32(720),
                                   _mm_set1_epi32(360));
    h[j] = _mm_sub_epi32(x, wrap);
  }
  side();

  // i = trunc(h / 60.0) (below 6), f = h / 60.0 - i;
  // p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v, each
  // then truncated.
  __m128d p[2 * kQuads], q[2 * kQuads], t[2 * kQuads];
  HUEH_EACH_HALF(j) {
    const __m128d hd = (j & 1) ? High(h[j / 2]) : Low(h[j / 2]);
    const __m128d sector = _mm_div_pd(hd, c60);
    const __m128d f = _mm_sub_pd(sector, Trunc(sector));
    p[j] = _mm_mul_pd(_mm_sub_pd(one, a[j]), v[j]);
    q[j] = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(a[j], f)), v[j]);
    t[j] = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, f), a[j])), v[j]);
  }
  side();

  // Placed by sector as (r', g', b'): 0 (v, t, p), 1 (q, v, p), 2 (p, v, t),
  // 3 (p, q, v), 4 (t, p, v), 5 (v, p, q), choosing by h >= 60 * i in turn.
  HUEH_EACH(j) {
    const __m128i pi = Join(p[2 * j], p[2 * j + 1]);
    const __m128i qi = Join(q[2 * j], q[2 * j + 1]);
    const __m128i ti = Join(t[2 * j], t[2 * j + 1]);
    const __m128i vi = _mm_max_epi16(_mm_max_epi16(r4[j], g4[j]), b4[j]);
    const auto at_least = [&](int degrees) { return _mm_cmpgt_epi32(h[j], _mm_set1_epi32(degrees - 1)); };
    const __m128i s1 = at_least(60), s2 = at_least(120), s3 = at_least(180);
    const __m128i s4 = at_least(240), s5 = at_least(300);
    __m128i r_out = SelectInt(s1, qi, vi);
    r_out = SelectInt(s2, pi, r_out);
    r_out = SelectInt(s4, ti, r_out);
    r_out = SelectInt(s5, vi, r_out);
    __m128i g_out = SelectInt(s1, vi, ti);
    g_out = SelectInt(s3, qi, g_out);
    g_out = SelectInt(s4, pi, g_out);
    __m128i b_out = SelectInt(s2, ti, pi);
    b_out = SelectInt(s3, vi, b_out);
    b_out = SelectInt(s5, qi, b_out);
    out[j] = _mm_or_si128(b_out, _mm_or_si128(_mm_slli_epi32(g_out, 8), _mm_slli_epi32(r_out, 16)));
  }
  side();
}

#undef HUEH_EACH
#undef HUEH_EACH_HALF

// Nothing to do between the steps of a short pass.
struct NoSide {
  void operator()() {}
};

// The n (1 to 4) words at `in` in four lanes, the last repeated, loaded one
// by one: the walk has just stored them one by one.
__m128i LoadPartial(const uint32_t* in, uint32_t n) {
  const uint32_t last = n - 1;
  return _mm_set_epi32(static_cast<int>(in[last < 3 ? last : 3]), static_cast<int>(in[last < 2 ? last : 2]),
                       static_cast<int>(in[last < 1 ? last : 1]), static_cast<int>(in[0]));
}

struct Kernel {
  static constexpr uint32_t kPass = 16, kSideSteps = 10;
  static constexpr bool kWholePasses = false;

  template <class Side>
  static void Pass(const uint32_t* in, uint32_t* out, Side& side) {
    __m128i x[4], y[4];
    for (int j = 0; j < 4; ++j) x[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
    HueRotateQuads<4>(x, y, side);
    for (int j = 0; j < 4; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), y[j]);
  }

  __attribute__((flatten)) static uint32_t One(uint32_t word) {
    NoSide none;
    const __m128i x = _mm_set1_epi32(static_cast<int>(word));
    __m128i y;
    HueRotateQuads<1>(&x, &y, none);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(y));
  }

  static void Tail(const uint32_t* in, uint32_t* out, uint32_t n) {
    NoSide none;
    for (uint32_t i = 0; i < n; i += 4) {
      const uint32_t left = n - i < 4 ? n - i : 4;
      __m128i x = LoadPartial(in + i, left), y;
      HueRotateQuads<1>(&x, &y, none);
      out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(y));
      if (left > 1) out[i + 1] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(y, 4)));
      if (left > 2) out[i + 2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(y, 8)));
      if (left > 3) out[i + 3] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(y, 12)));
    }
  }
};

}  // namespace
}  // namespace sse2

HUEH_REALIGN_STACK void BlendRow_SSE2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowOn<sse2::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_SSE2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<sse2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
