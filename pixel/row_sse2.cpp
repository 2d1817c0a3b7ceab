// The hue rotation in SSE2 doubles: passes of eight groups of two lanes.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations. SSE2 is all the 32-bit library may assume.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <cstring>

#include "stack_realign.h"
#define HUEH_ISA sse2
#include "lane_walk.h"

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
// lanes, each step written for all of them in turn, keep the divider busy;
// the walk does its scalar work between the steps. Whole numbers (degrees,
// channels) travel in 32-bit lanes, four at a time.
template <uint32_t kPixels>
struct State {
  static constexpr int kQuads = kPixels / 4, kHalves = 2 * kQuads;
  State(const Planar16::In<kPixels>& in, Planar16::Out<kPixels>& out) : in(in), out(out) {}
  const Planar16::In<kPixels>& in;
  Planar16::Out<kPixels>& out;
  __m128i b4[kQuads], g4[kQuads], r4[kQuads], h[kQuads];
  __m128d b[kHalves], g[kHalves], r[kHalves], v[kHalves], delta[kHalves];
  __m128d red[kHalves], green[kHalves], quotient[kHalves], a[kHalves], offset[kHalves], sum[kHalves];
  __m128d p[kHalves], q[kHalves], t[kHalves];
};

#define HUEH_STEP template <uint32_t kPixels> __attribute__((always_inline)) inline void
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < State<kPixels>::kQuads; ++j)
#define HUEH_EACH_PAIR(j) _Pragma("GCC unroll 4") for (int j = 0; j < State<kPixels>::kQuads / 2; ++j)
#define HUEH_EACH_HALF(j) _Pragma("GCC unroll 16") for (int j = 0; j < State<kPixels>::kHalves; ++j)

// Four 16-bit lanes at `row` as a quad of 32-bit lanes, for a pass of four.
__m128i WidenFour(const uint16_t* row) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), _mm_setzero_si128());
}

// Eight 16-bit lanes at `row` as two quads of 32-bit lanes.
void Widen(const uint16_t* row, __m128i& low, __m128i& high) {
  const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
  low = _mm_unpacklo_epi16(x, _mm_setzero_si128());
  high = _mm_unpackhi_epi16(x, _mm_setzero_si128());
}

HUEH_STEP Channels(State<kPixels>& s) {
  if constexpr (State<kPixels>::kQuads == 1) {
    s.b4[0] = WidenFour(s.in.b);
    s.g4[0] = WidenFour(s.in.g);
    s.r4[0] = WidenFour(s.in.r);
  }
  HUEH_EACH_PAIR(j) {
    Widen(s.in.b + 8 * j, s.b4[2 * j], s.b4[2 * j + 1]);
    Widen(s.in.g + 8 * j, s.g4[2 * j], s.g4[2 * j + 1]);
    Widen(s.in.r + 8 * j, s.r4[2 * j], s.r4[2 * j + 1]);
  }
}

// v = max, delta = v - min; every lane is chromatic, so delta > 0.
HUEH_STEP MaxAndDelta(State<kPixels>& s) {
  HUEH_EACH_HALF(j) {
    const bool high = j & 1;
    s.b[j] = high ? High(s.b4[j / 2]) : Low(s.b4[j / 2]);
    s.g[j] = high ? High(s.g4[j / 2]) : Low(s.g4[j / 2]);
    s.r[j] = high ? High(s.r4[j / 2]) : Low(s.r4[j / 2]);
    s.v[j] = _mm_max_pd(_mm_max_pd(s.r[j], s.g[j]), s.b[j]);
    s.delta[j] = _mm_sub_pd(s.v[j], _mm_min_pd(_mm_min_pd(s.r[j], s.g[j]), s.b[j]));
  }
}

// h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
// else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
HUEH_STEP HueQuotient(State<kPixels>& s) {
  const __m128d c60 = _mm_set1_pd(60.0);
  HUEH_EACH_HALF(j) {
    s.red[j] = _mm_cmpeq_pd(s.r[j], s.v[j]);
    s.green[j] = _mm_andnot_pd(s.red[j], _mm_cmpeq_pd(s.g[j], s.v[j]));
    __m128d k = _mm_sub_pd(s.r[j], s.g[j]);
    k = Select(s.green[j], _mm_sub_pd(s.b[j], s.r[j]), k);
    k = Select(s.red[j], _mm_sub_pd(s.g[j], s.b[j]), k);
    s.quotient[j] = _mm_div_pd(_mm_mul_pd(k, c60), s.delta[j]);
  }
}

// a = sat / 255.0 with sat = (delta / v) * 255.0 is delta / v itself for
// every pair of channel values (the exhaustive check covers them all).
HUEH_STEP Saturation(State<kPixels>& s) {
  HUEH_EACH_HALF(j) s.a[j] = _mm_div_pd(s.delta[j], s.v[j]);
}

// offset = (s / 255.0) * 359.0
HUEH_STEP Offset(State<kPixels>& s) {
  __m128i s4[State<kPixels>::kQuads];
  if constexpr (State<kPixels>::kQuads == 1) {
    int four;
    std::memcpy(&four, s.in.s, 4);
    s4[0] = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()), _mm_setzero_si128());
  }
  HUEH_EACH_PAIR(j) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.in.s + 8 * j));
    const __m128i words = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    s4[2 * j] = _mm_unpacklo_epi16(words, _mm_setzero_si128());
    s4[2 * j + 1] = _mm_unpackhi_epi16(words, _mm_setzero_si128());
  }
  HUEH_EACH_HALF(j) {
    const __m128d slider = (j & 1) ? High(s4[j / 2]) : Low(s4[j / 2]);
    s.offset[j] = _mm_mul_pd(_mm_div_pd(slider, _mm_set1_pd(255.0)), _mm_set1_pd(359.0));
  }
}

// h = trunc((h0 + offset) + 360.0) % 360; the sum lies in [360, 1079).
HUEH_STEP Sum(State<kPixels>& s) {
  const __m128d c360 = _mm_set1_pd(360.0);
  HUEH_EACH_HALF(j) {
    const __m128d h_red = WrapOnce(Trunc(_mm_add_pd(s.quotient[j], c360)), c360);
    const __m128d base = Select(s.green[j], _mm_set1_pd(120.0), _mm_set1_pd(240.0));
    const __m128d h0 = Select(s.red[j], h_red, _mm_add_pd(s.quotient[j], base));
    s.sum[j] = _mm_add_pd(_mm_add_pd(h0, s.offset[j]), c360);
  }
}

HUEH_STEP Hue(State<kPixels>& s) {
  HUEH_EACH(j) {
    const __m128i x = Join(s.sum[2 * j], s.sum[2 * j + 1]);
    const __m128i wrap = SelectInt(_mm_cmpgt_epi32(x, _mm_set1_epi32(719)), _mm_set1_epi32(720),
                                   _mm_set1_epi32(360));
    s.h[j] = _mm_sub_epi32(x, wrap);
  }
}

// i = trunc(h / 60.0) (below 6), f = h / 60.0 - i;
// p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v, each
// then truncated.
HUEH_STEP Corners(State<kPixels>& s) {
  const __m128d one = _mm_set1_pd(1.0), c60 = _mm_set1_pd(60.0);
  HUEH_EACH_HALF(j) {
    const __m128d hd = (j & 1) ? High(s.h[j / 2]) : Low(s.h[j / 2]);
    const __m128d sector = _mm_div_pd(hd, c60);
    const __m128d f = _mm_sub_pd(sector, Trunc(sector));
    s.p[j] = _mm_mul_pd(_mm_sub_pd(one, s.a[j]), s.v[j]);
    s.q[j] = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(s.a[j], f)), s.v[j]);
    s.t[j] = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(_mm_sub_pd(one, f), s.a[j])), s.v[j]);
  }
}

// Placed by sector as (r', g', b'): 0 (v, t, p), 1 (q, v, p), 2 (p, v, t),
// 3 (p, q, v), 4 (t, p, v), 5 (v, p, q), choosing by h >= 60 * i in turn.
HUEH_STEP Place(State<kPixels>& s) {
  __m128i b_out[State<kPixels>::kQuads], g_out[State<kPixels>::kQuads], r_out[State<kPixels>::kQuads];
  HUEH_EACH(j) {
    const __m128i pi = Join(s.p[2 * j], s.p[2 * j + 1]);
    const __m128i qi = Join(s.q[2 * j], s.q[2 * j + 1]);
    const __m128i ti = Join(s.t[2 * j], s.t[2 * j + 1]);
    const __m128i vi = _mm_max_epi16(_mm_max_epi16(s.r4[j], s.g4[j]), s.b4[j]);
    const auto at_least = [&](int degrees) { return _mm_cmpgt_epi32(s.h[j], _mm_set1_epi32(degrees - 1)); };
    const __m128i s1 = at_least(60), s2 = at_least(120), s3 = at_least(180);
    const __m128i s4 = at_least(240), s5 = at_least(300);
    r_out[j] = SelectInt(s1, qi, vi);
    r_out[j] = SelectInt(s2, pi, r_out[j]);
    r_out[j] = SelectInt(s4, ti, r_out[j]);
    r_out[j] = SelectInt(s5, vi, r_out[j]);
    g_out[j] = SelectInt(s1, vi, ti);
    g_out[j] = SelectInt(s3, qi, g_out[j]);
    g_out[j] = SelectInt(s4, pi, g_out[j]);
    b_out[j] = SelectInt(s2, ti, pi);
    b_out[j] = SelectInt(s3, vi, b_out[j]);
    b_out[j] = SelectInt(s5, qi, b_out[j]);
  }
  // Channels below 256 pack to 16 bits unchanged.
  if constexpr (State<kPixels>::kQuads == 1) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.out.b), _mm_packs_epi32(b_out[0], b_out[0]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.out.g), _mm_packs_epi32(g_out[0], g_out[0]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.out.r), _mm_packs_epi32(r_out[0], r_out[0]));
  }
  HUEH_EACH_PAIR(j) {
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.b + 8 * j), _mm_packs_epi32(b_out[2 * j], b_out[2 * j + 1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.g + 8 * j), _mm_packs_epi32(g_out[2 * j], g_out[2 * j + 1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.r + 8 * j), _mm_packs_epi32(r_out[2 * j], r_out[2 * j + 1]));
  }
}

#undef HUEH_STEP
#undef HUEH_EACH
#undef HUEH_EACH_PAIR
#undef HUEH_EACH_HALF

struct Kernel {
  using Lanes = Planar16;
  static constexpr uint32_t kPass = 16, kGroup = 4;
  template <uint32_t kPixels>
  using State = sse2::State<kPixels>;
  template <uint32_t kPixels>
  using Steps = StepList<&Channels<kPixels>, &MaxAndDelta<kPixels>, &HueQuotient<kPixels>, &Saturation<kPixels>,
                         &Offset<kPixels>, &Sum<kPixels>, &Hue<kPixels>, &Corners<kPixels>, &Place<kPixels>>;
};

}  // namespace
}  // namespace sse2

HUEH_REALIGN_STACK void BlendRow_SSE2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  sse2::BlendRowOn<sse2::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_SSE2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  sse2::MergeRowOn<sse2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
