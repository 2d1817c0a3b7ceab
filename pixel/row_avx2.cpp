// The hue rotation in AVX2 doubles: passes of eight groups of four lanes.
// Each block names the step of HueRotatePixel it computes, in the same order
// of operations; built with -mavx2 -mfma and without contraction.
#include "row_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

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

__m256d Equal(__m256d x, __m256d y) {
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(x), _mm256_castpd_si256(y)));
}

// The divisions have long latencies: several independent groups of four
// lanes, each step written for all of them in turn, keep the divider and the
// multipliers busy. Between steps, side(SideStep<n>) lets the walk do its
// scalar work, knowing at compile time which step it is at.
#define HUEH_EACH(j) _Pragma("GCC unroll 8") for (int j = 0; j < kGroups; ++j)

// 4 * kGroups pixels in, as many results out. The source gives group j's
// channels as whole numbers, one a lane: source.Colour(j, b, g, r) at the
// start, source.Slider(j) only where it is needed.
template <int kGroups, class Source, class Side>
__attribute__((always_inline)) inline void HueRotateGroups(const Source& source, __m128i* out, Side& side) {
  side(SideStep<0>{});
  const __m256d c60 = _mm256_set1_pd(60.0), c360 = _mm256_set1_pd(360.0);
  const __m256d one = _mm256_set1_pd(1.0);
  // 1/255 and 1/60 to the nearest double, then what they miss, rounded.
  const Reciprocal by255 = ReciprocalOf(0x1.0101010101010p-8, 0x1.0101010101010p-64);
  const Reciprocal by60 = ReciprocalOf(0x1.1111111111111p-6, 0x1.1111111111111p-62);

  __m256d b[kGroups], g[kGroups], r[kGroups];
  HUEH_EACH(j) {
    __m128i bj, gj, rj;
    source.Colour(j, bj, gj, rj);
    b[j] = _mm256_cvtepi32_pd(bj);
    g[j] = _mm256_cvtepi32_pd(gj);
    r[j] = _mm256_cvtepi32_pd(rj);
  }
  side(SideStep<1>{});

  // v = max, delta = v - min; every lane holds a colour, so neither is 0.
  __m256d v[kGroups], delta[kGroups];
  HUEH_EACH(j) {
    v[j] = _mm256_max_pd(_mm256_max_pd(r[j], g[j]), b[j]);
    delta[j] = _mm256_sub_pd(v[j], _mm256_min_pd(_mm256_min_pd(r[j], g[j]), b[j]));
  }
  side(SideStep<2>{});

  // h0: red (g - b) * 60 / delta, truncated after + 360.0 and wrapped;
  // else green (b - r) * 60 / delta + 120.0; else blue (r - g) * 60 / delta + 240.0.
  // The red mask is applied last, so the green one may include red lanes.
  // Whole numbers are equal when their bits are: the integer compare gives
  // masks that the compiler uses as they are in several blends.
  __m256d red[kGroups], green[kGroups], quotient[kGroups];
  HUEH_EACH(j) {
    red[j] = Equal(r[j], v[j]);
    green[j] = Equal(g[j], v[j]);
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
  HUEH_EACH(j) offset[j] = _mm256_mul_pd(Divide(_mm256_cvtepi32_pd(source.Slider(j)), by255), _mm256_set1_pd(359.0));
  side(SideStep<5>{});

  // h = trunc((h0 + offset) + 360.0) % 360. The red h0 is left unwrapped
  // (up to 420): a whole turn more changes neither truncation, as offset is
  // a whole number or far from one, so the sum lies in [360, 1440) and the
  // last wrap takes off one to three turns. This shortens the red chain.
  __m256d h[kGroups];
  const __m256d per_turn = _mm256_set1_pd(1.0 / 360.0), half_turn = _mm256_set1_pd(0.5 / 360.0);
  HUEH_EACH(j) {
    __m256d base = _mm256_blendv_pd(_mm256_set1_pd(240.0), _mm256_set1_pd(120.0), green[j]);
    base = _mm256_blendv_pd(base, c360, red[j]);
    const __m256d y = _mm256_add_pd(quotient[j], base);
    const __m256d h0 = _mm256_blendv_pd(y, Trunc(y), red[j]);
    const __m256d x = Trunc(_mm256_add_pd(_mm256_add_pd(h0, offset[j]), c360));
    // Whole turns in x, from (x + 0.5) / 360 (at least 1/720 from a whole
    // number, far beyond the FMA's one rounding); x - 360 * turns is exact.
    const __m256d turns = Trunc(_mm256_fmadd_pd(x, per_turn, half_turn));
    h[j] = _mm256_fnmadd_pd(turns, c360, x);
  }
  side(SideStep<6>{});

  // i = trunc(h / 60.0) (below 6), f = h / 60.0 - i; then
  // p = (1 - a) * v, q = (1 - a * f) * v, t = (1 - (1 - f) * a) * v, placed
  // by sector as (r', g', b'): 0 (v, t, p), 1 (q, v, p), 2 (p, v, t),
  // 3 (p, q, v), 4 (t, p, v), 5 (v, p, q). Each channel is trunc of a value
  // in [0, 255], so the four lanes' p, q, t, v pack into the bytes of one
  // vector (p of lane n at byte n, q at 4 + n, t at 8 + n, v at 12 + n), and
  // one byte shuffle, its control looked up by sector, places them.
  const __m256i by_sector = _mm256_setr_epi32(0x800C0800, 0x80040C00, 0x80000C08, 0x8000040C,
                                              0x8008000C, 0x800C0004, 0, 0);
  const __m128i lane_bytes = _mm_setr_epi32(0, 0x01010101, 0x02020202, 0x03030303);
  HUEH_EACH(j) {
    const __m256d sector = Divide(h[j], by60);
    const __m256d whole = Trunc(sector);
    const __m256d f = _mm256_sub_pd(sector, whole);
    const __m256d p = _mm256_mul_pd(_mm256_sub_pd(one, a[j]), v[j]);
    const __m256d q = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a[j], f)), v[j]);
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, f), a[j])), v[j]);
    const __m128i pqtv = _mm_packus_epi16(_mm_packus_epi32(_mm256_cvttpd_epi32(p), _mm256_cvttpd_epi32(q)),
                                          _mm_packus_epi32(_mm256_cvttpd_epi32(t), _mm256_cvttpd_epi32(v[j])));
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

// Lanes from packed words b | g << 8 | r << 16 | s << 24.
struct PackedWords {
  const __m128i* words;
  void Colour(int j, __m128i& b, __m128i& g, __m128i& r) const {
    const __m128i byte = _mm_set1_epi32(0xFF);
    b = _mm_and_si128(words[j], byte);
    g = _mm_and_si128(_mm_srli_epi32(words[j], 8), byte);
    r = _mm_and_si128(_mm_srli_epi32(words[j], 16), byte);
  }
  __m128i Slider(int j) const { return _mm_srli_epi32(words[j], 24); }
};

__m128i LoadFourBytes(const uint8_t* p) {
  int four;
  std::memcpy(&four, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
}

// Lanes from separate rows: b | g << 8 a pixel, then r, then s, a byte each.
struct SplitRows {
  const uint16_t* bg;
  const uint8_t* r;
  const uint8_t* s;
  void Colour(int j, __m128i& b, __m128i& g, __m128i& red) const {
    const __m128i both = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bg + 4 * j)));
    b = _mm_and_si128(both, _mm_set1_epi32(0xFF));
    g = _mm_srli_epi32(both, 8);
    red = LoadFourBytes(r + 4 * j);
  }
  __m128i Slider(int j) const { return LoadFourBytes(s + 4 * j); }
};

struct Kernel {
  // Eight groups also on 32-bit x86, with half the vector registers: the
  // spills cost less there than the latency fewer groups leave exposed.
  static constexpr int kGroups = 8;
  static constexpr uint32_t kPass = 4 * kGroups, kSideSteps = 8;
  static constexpr bool kWholePasses = true;

  template <int kGroups, class Side>
  static void Pass(const uint32_t* in, uint32_t* out, Side& side) {
    __m128i x[kGroups], y[kGroups];
    for (int j = 0; j < kGroups; ++j) x[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * j));
    HueRotateGroups<kGroups>(PackedWords{x}, y, side);
    for (int j = 0; j < kGroups; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), y[j]);
  }

  template <class Side>
  static void Pass(const uint32_t* in, uint32_t* out, Side& side) {
    Pass<kGroups>(in, out, side);
  }

  // The pixels as separate rows of b | g << 8, of r and of slider bytes.
  template <class Side>
  __attribute__((always_inline)) static void Pass(const uint16_t* bg, const uint8_t* r, const uint8_t* slider, uint32_t* out, Side& side) {
    __m128i y[kGroups];
    HueRotateGroups<kGroups>(SplitRows{bg, r, slider}, y, side);
    for (int j = 0; j < kGroups; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), y[j]);
  }

  // Eight packed 3-byte pixels (24 bytes) into their b | g << 8 and r rows.
  static void GatherPacked8(const uint8_t* p, uint16_t* bg, uint8_t* r) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i pairs =
        _mm_or_si128(_mm_shuffle_epi8(lo, _mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 3, 5, 6)));
    const __m128i reds =
        _mm_or_si128(_mm_shuffle_epi8(lo, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bg), pairs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r), reds);
  }

  // Bytes 0 to 2 of four results as four packed 3-byte pixels (12 bytes).
  static void ScatterPacked4(const uint32_t* from, uint8_t* p) {
    const __m128i packed = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const int last = _mm_extract_epi32(packed, 2);
    std::memcpy(p + 8, &last, 4);
  }

  // Bit k set if pixel k of the rows is not a grey: bg[k] != r[k] * 0x0101.
  static uint32_t ChromaticBits(const uint16_t* bg, const uint8_t* r) {
    uint32_t bits = 0;
    for (uint32_t j = 0; j < kPass / 8; ++j) {
      const __m256i both = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bg + 8 * j)));
      const __m256i red = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 8 * j)));
      const __m256i grey = _mm256_cmpeq_epi32(both, _mm256_or_si256(red, _mm256_slli_epi32(red, 8)));
      bits |= (~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(grey))) & 0xFFu) << 8 * j;
    }
    return bits;
  }

  __attribute__((flatten)) static uint32_t One(uint32_t word) {
    NoSide none;
    const __m128i x = _mm_set1_epi32(static_cast<int>(word));
    __m128i y;
    HueRotateGroups<1>(PackedWords{&x}, &y, none);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(y));
  }

  static void Tail(const uint32_t* in, uint32_t* out, uint32_t n) {
    NoSide none;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) Pass<2>(in + i, out + i, none);
    for (; i < n; i += 4) {
      const uint32_t left = n - i < 4 ? n - i : 4;
      const __m128i x = LoadPartial(in + i, left);
      __m128i y;
      HueRotateGroups<1>(PackedWords{&x}, &y, none);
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
  BlendRowOn<avx2::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<avx2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride,
                          count);
}

}  // namespace hueh

#endif
