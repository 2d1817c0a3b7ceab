// The hue rotation with SSE4.1 (and SSSE3 for byte shuffles): eight pixels a
// pass, hue_exact.h's formulation lane for lane, whole numbers in 16-bit
// lanes and doubles two a vector. A pass, top to bottom:
//   load     the colour row as two planes, b | g << 8 and r, by byte
//            shuffles of whole vectors (4-byte and packed 3-byte pixels
//            whose vectors end inside the run's bytes), else pixel by pixel
//            by word inserts (other strides, a run's last pass of fewer
//            than eight);
//   channels b, g, r; the colour lanes (max above min) as bits. A grey
//            lane comes out of the arithmetic as itself: it divides by
//            255 * max(delta, 1) and max(v, 1), so that no flag is raised,
//            and its a = 0 makes p and x equal v;
//   slider   read only for the colour lanes, in place when all eight are;
//   hue      n and 255 * delta by pmaddwd, one float division a half;
//   doubles  a = delta / v by four double divisions; H / 60.0 as H * hi +
//            H * lo (no FMA: hi has 41 bits, so H * hi is exact, and the sum
//            rounds once to the quotient for every H in 0..359); p and x in
//            the plain function's order, truncated;
//   place    p, x and v by sector, by compares and blends;
//   store    blend: bytes 0-2 of the colour pixels alone, packed 3-byte rows
//            of eight colour pixels by two vector stores, else pixel by pixel;
//            merge: packed words with alpha.
// Whole-vector loads of 4-byte pixels read their fourth bytes too, between
// bytes the run reads. Passes run two stages deep (TwoStages), as in
// row_avx512.cpp.
// A run's last pass of fewer pixels goes through the same code, its pixels
// put in by inserts: a copy of them on the stack, loaded whole, ran 10 to
// 20 % slower on runs of 2 to 7 pixels (its stores hold up the loads).
// H * hi + H * lo runs long rows 5 to 15 % faster than a division. 32-bit x86
// runs the same code in its eight vector registers, with some spills.
// Built with -msse4.1; only the CPU check may choose it.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "hue_exact.h"
#include "pixel_bytes.h"
#include "row_entry.h"
#include "row_passes.h"
#include "stack_realign.h"

namespace hueh {
namespace sse41 {
namespace {

constexpr uint32_t kLanes = 8;

__m128i Set16(int x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }
__m128i Zero() { return _mm_setzero_si128(); }
__m128i Select(__m128i mask, __m128i yes, __m128i no) { return _mm_blendv_epi8(no, yes, mask); }

// f(std::integral_constant<int, k>) for every lane k: the lane index as an
// immediate, for inserts.
template <class F, int... k>
__attribute__((always_inline)) inline void ForEachLane(F&& f, std::integer_sequence<int, k...>) {
  (f(std::integral_constant<int, k>{}), ...);
}
template <class F>
__attribute__((always_inline)) inline void ForEachLane(F&& f) {
  ForEachLane(f, std::make_integer_sequence<int, kLanes>{});
}

// Read in place of a byte a lane must not read.
constexpr uint8_t kNone = 0;

// Byte shuffle controls, made at compile time: load[s][plane][v] takes
// vector v of a pass of s-byte pixels (4: bytes 0-15 and 16-31, lanes 0-3
// and 4-7; 3: bytes 0-15 and 8-23, lanes 0-4 and 5-7) to plane 0 (b | g <<
// 8) or 1 (r); pack[plane][v] takes the planes to packed 3-byte pixels,
// bytes 0-15 (v 0) and 16-23 (v 1).
struct Tables {
  alignas(16) int8_t load[2][2][2][16];  // [4 - stride]
  alignas(16) int8_t pack[2][2][16];
};
constexpr Tables MakeTables() {
  Tables t{};
  for (int j = 0; j < 16; ++j) {
    const int k = j / 2, byte = j % 2;
    for (int stride = 3; stride <= 4; ++stride) {
      for (int v = 0; v < 2; ++v) {
        const int first = stride == 4 ? 4 * v : 5 * v, last = stride == 4 ? first + 4 : v == 0 ? 5 : 8;
        const int at = stride * k - (stride == 4 ? 16 : 8) * v;
        const bool in = k >= first && k < last;
        t.load[4 - stride][0][v][j] = static_cast<int8_t>(in ? at + byte : -1);
        t.load[4 - stride][1][v][j] = static_cast<int8_t>(in && byte == 0 ? at + 2 : -1);
      }
    }
    for (int v = 0; v < 2; ++v) {
      const int at = 16 * v + j, pixel = at / 3, c = at % 3;
      t.pack[0][v][j] = static_cast<int8_t>(at < 24 && c < 2 ? 2 * pixel + c : -1);
      t.pack[1][v][j] = static_cast<int8_t>(at < 24 && c == 2 ? 2 * pixel : -1);
    }
  }
  return t;
}
alignas(16) constexpr Tables kTables = MakeTables();

__m128i Bytes(const int8_t (&table)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(table)); }

// The colour row's two planes: b | g << 8 and r, in 16-bit lanes.
struct Raw {
  __m128i bg, r;
};

// The colour row: kStride 4 or 3 bytes a pixel in vectors, or 0 for any
// other stride, a pixel at a time.
template <int kStride>
struct ColourRow {
  // `n` pixels (1 to 8) pixel by pixel, from the last down; lanes past n
  // stay 0, grey.
  __attribute__((always_inline)) static Raw Insert(const uint8_t* p, ptrdiff_t step, uint32_t n) {
    Raw raw{Zero(), Zero()};
    const auto put = [&](auto lane) __attribute__((always_inline)) {
      constexpr int k = decltype(lane)::value;
      const uint8_t* px = p + k * step;
      uint16_t bg;
      std::memcpy(&bg, px, 2);
      raw.bg = _mm_insert_epi16(raw.bg, bg, k);
      raw.r = _mm_insert_epi16(raw.r, px[2], k);
    };
    switch (n) {
      case 8: put(std::integral_constant<int, 7>{}); [[fallthrough]];
      case 7: put(std::integral_constant<int, 6>{}); [[fallthrough]];
      case 6: put(std::integral_constant<int, 5>{}); [[fallthrough]];
      case 5: put(std::integral_constant<int, 4>{}); [[fallthrough]];
      case 4: put(std::integral_constant<int, 3>{}); [[fallthrough]];
      case 3: put(std::integral_constant<int, 2>{}); [[fallthrough]];
      case 2: put(std::integral_constant<int, 1>{}); [[fallthrough]];
      default: put(std::integral_constant<int, 0>{});
    }
    return raw;
  }
  // The planes from the two vectors of a pass.
  __attribute__((always_inline)) static Raw Planes(__m128i low, __m128i high) {
    const auto& load = kTables.load[4 - kStride];
    return {_mm_or_si128(_mm_shuffle_epi8(low, Bytes(load[0][0])), _mm_shuffle_epi8(high, Bytes(load[0][1]))),
            _mm_or_si128(_mm_shuffle_epi8(low, Bytes(load[1][0])), _mm_shuffle_epi8(high, Bytes(load[1][1])))};
  }
  // Bytes of `n` pixels. `whole`: the vectors end inside the run, so they
  // may be loaded whole (4-byte pixels: they read byte 3 too, between bytes
  // the run reads).
  __attribute__((always_inline)) static Raw Load(const uint8_t* p, ptrdiff_t step, uint32_t n, bool whole) {
    if constexpr (kStride == 4) {
      if (n != kLanes) return Insert(p, step, n);
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // The last pass of a run: its last vector from byte 15 on, which ends
      // before the fourth byte of the last pixel.
      const __m128i high = whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))
                                 : _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15)), 1);
      return Planes(low, high);
    } else if constexpr (kStride == 3) {
      if (!whole) return Insert(p, step, n);
      // Bytes 0-15 and 8-23: pixels 0-4 from the first, 5-7 from the second.
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
      return Planes(low, high);
    } else {
      return Insert(p, step, n);
    }
  }
  // Blend's write-back: bytes 0-2 of the lanes in `colour` (bits), no other
  // byte; a pass of eight colour 3-byte pixels in two vector stores.
  __attribute__((always_inline)) static void Store(uint8_t* p, ptrdiff_t step, __m128i bg, __m128i r,
                                                   uint32_t colour) {
    if constexpr (kStride == 3) {
      if (colour == 0xFF) {
        const auto& pack = kTables.pack;
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(bg, Bytes(pack[0][0])), _mm_shuffle_epi8(r, Bytes(pack[1][0])));
        const __m128i last = _mm_or_si128(_mm_shuffle_epi8(bg, Bytes(pack[0][1])), _mm_shuffle_epi8(r, Bytes(pack[1][1])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), last);
        return;
      }
    }
    alignas(16) uint32_t words[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(bg, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(bg, r));
    for (uint32_t bits = colour; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctz(bits);
      StoreBgr(p + static_cast<ptrdiff_t>(k) * (kStride != 0 ? kStride : step), words[k]);
    }
  }

};

// A row of bytes read one a lane (slider, alpha) as 16-bit lanes, only for
// the lanes in `lanes` (bits), the others 0.
__attribute__((always_inline)) inline __m128i ReadBytes(const uint8_t* p, ptrdiff_t step, uint32_t lanes) {
  if (step == 1 && lanes == 0xFF) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  if (step == 0) return lanes != 0 ? Set16(*p) : Zero();
  __m128i bytes = Zero();
  ForEachLane([&](auto lane) {
    constexpr int k = decltype(lane)::value;
    bytes = _mm_insert_epi16(bytes, *(lanes >> k & 1 ? p + static_cast<ptrdiff_t>(k) * step : &kNone), k);
  });
  return bytes;
}

// A pass's channels: max v, delta = v - min, the max channel (red first,
// then green), k + delta with k its formula's channel difference; the grey
// lanes (delta 0).
struct Channels {
  __m128i v, delta, kd, red, green, grey;
};

__attribute__((always_inline)) inline Channels ChannelsOf(const Raw& raw) {
  const __m128i b = _mm_and_si128(raw.bg, Set16(0xFF)), g = _mm_srli_epi16(raw.bg, 8);
  Channels c;
  const __m128i r = raw.r;
  c.v = _mm_max_epi16(_mm_max_epi16(r, g), b);
  c.delta = _mm_sub_epi16(c.v, _mm_min_epi16(_mm_min_epi16(r, g), b));
  c.red = _mm_cmpeq_epi16(r, c.v);
  c.green = _mm_cmpeq_epi16(g, c.v);
  c.grey = _mm_cmpeq_epi16(c.delta, Zero());
  const __m128i k = Select(c.red, _mm_sub_epi16(g, b), Select(c.green, _mm_sub_epi16(b, r), _mm_sub_epi16(r, g)));
  c.kd = _mm_add_epi16(k, c.delta);
  return c;
}

// Lanes with their mask set, as bits.
uint32_t LaneBits(__m128i mask) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(mask, mask))) & 0xFF;
}

// 32-bit lanes 2q, 2q + 1 of the 16-bit lanes in x, as doubles.
__attribute__((always_inline)) inline __m128d Pair(__m128i x, int q) {
  const __m128i words = q < 2 ? _mm_unpacklo_epi16(x, Zero()) : _mm_unpackhi_epi16(x, Zero());
  return _mm_cvtepi32_pd(q % 2 == 0 ? words : _mm_unpackhi_epi64(words, words));
}

// A pass between its two stages: the front's hue H and saturation a = delta
// / v (the divisions, whose latency the back then finds done).
struct Ahead {
  __m128i v, h;
  __m128d a[4];  // lanes 0-1, 2-3, 4-5, 6-7
  uint32_t colour;
};

// The front of a pass, from its channels, its colour lanes and their slider bytes s.
__attribute__((always_inline)) inline Ahead Front(const Channels& c, uint32_t colour, __m128i s) {
  // w = 104 s, or for a red max 255 * floor(104 s / 255), as 255 * (s * 26729 >> 16).
  const __m128i w_red = _mm_mullo_epi16(_mm_mulhi_epu16(s, Set16(26729)), Set16(255));
  const __m128i w = Select(c.red, w_red, _mm_mullo_epi16(s, Set16(exact::kSliderFraction)));
  // n = 15300 * (k + delta) + delta * w and 255 * delta, both by pmaddwd on
  // the pair (k + delta, delta); H = (base + 300 + s + floor(n / (255 *
  // delta))) mod 360, base 0, 120, 240 by max channel. (A grey lane's delta
  // taken as 1.)
  const __m128i delta1 = _mm_max_epi16(c.delta, Set16(1));
  const __m128i low = _mm_unpacklo_epi16(c.kd, delta1), high = _mm_unpackhi_epi16(c.kd, delta1);
  const __m128i step = Set16(exact::kHueStep), by255 = _mm_set1_epi32(255 << 16);
  const __m128 q_low = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(low, _mm_unpacklo_epi16(step, w))),
                                  _mm_cvtepi32_ps(_mm_madd_epi16(low, by255)));
  const __m128 q_high = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(high, _mm_unpackhi_epi16(step, w))),
                                   _mm_cvtepi32_ps(_mm_madd_epi16(high, by255)));
  const __m128i whole = _mm_packs_epi32(_mm_cvttps_epi32(q_low), _mm_cvttps_epi32(q_high));
  const __m128i base = Select(c.red, Set16(300), Select(c.green, Set16(420), Set16(540)));
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(base, s), whole);
  const __m128i once = _mm_min_epu16(sum, _mm_sub_epi16(sum, Set16(360)));
  Ahead ahead;
  ahead.v = c.v;
  ahead.h = _mm_min_epu16(once, _mm_sub_epi16(once, Set16(360)));
  ahead.colour = colour;
  // a = delta / v, the plain function's sat / 255.0 (0 for a grey, v then
  // taken as at least 1).
  const __m128i v1 = _mm_max_epi16(c.v, Set16(1));
  _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) ahead.a[q] = _mm_div_pd(Pair(c.delta, q), Pair(v1, q));
  return ahead;
}

// The back: the turned planes b | g << 8 and r (a grey lane's as they
// were). i = H / 60 as (H * 1093) >> 16; g = |H / 60.0
// - (i | 1)|; p = (1 - a) * v and x = (1 - a * g) * v, truncated.
__attribute__((always_inline)) inline Raw Back(const Ahead& ahead) {
  const __m128i i = _mm_mulhi_epu16(ahead.h, Set16(1093));
  const __m128i odd = _mm_or_si128(i, Set16(1));
  const __m128d one = _mm_set1_pd(1.0), sign = _mm_set1_pd(-0.0), hi60 = _mm_set1_pd(0x1.1111111111p-6),
                lo60 = _mm_set1_pd(0x1.1111111111111p-50);
  __m128i p[4], x[4];
  _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
    const __m128d v = Pair(ahead.v, q), a = ahead.a[q], hd = Pair(ahead.h, q);
    const __m128d sector = _mm_add_pd(_mm_mul_pd(hd, hi60), _mm_mul_pd(hd, lo60));
    const __m128d g = _mm_andnot_pd(sign, _mm_sub_pd(sector, Pair(odd, q)));
    p[q] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, a), v));
    x[q] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(a, g)), v));
  }
  const __m128i p8 = _mm_packs_epi32(_mm_unpacklo_epi64(p[0], p[1]), _mm_unpacklo_epi64(p[2], p[3]));
  const __m128i x8 = _mm_packs_epi32(_mm_unpacklo_epi64(x[0], x[1]), _mm_unpacklo_epi64(x[2], x[3]));
  // By sector, b g r: 0 p x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v.
  const __m128i v = ahead.v, h = ahead.h;
  const __m128i c1 = _mm_cmpgt_epi16(h, Set16(59)), c2 = _mm_cmpgt_epi16(h, Set16(119));
  const __m128i c3 = _mm_cmpgt_epi16(h, Set16(179)), c4 = _mm_cmpgt_epi16(h, Set16(239));
  const __m128i c5 = _mm_cmpgt_epi16(h, Set16(299));
  const __m128i b = Select(c5, x8, Select(c3, v, Select(c2, x8, p8)));
  const __m128i g = Select(c4, p8, Select(c3, x8, Select(c1, v, x8)));
  const __m128i r = Select(c5, v, Select(c4, x8, Select(c2, p8, Select(c1, x8, v))));
  return {_mm_or_si128(b, _mm_slli_epi16(g, 8)), r};
}

// Whether the vectors of the `left` pixels still to come may be loaded
// whole: they end inside the run's bytes. kWholeFrom: the fewest pixels left
// for which they always may.
template <int kStride>
bool WholeVector(uint32_t left) {
  if constexpr (kStride == 4) return left > kLanes;  // the next pixel's bytes follow byte 31
  if constexpr (kStride == 3) return left >= kLanes;
  return false;
}
template <int kStride>
constexpr uint32_t kWholeFrom = kStride == 4 ? kLanes + 1 : kLanes;

uint32_t FirstLanes(uint32_t n) { return (1u << n) - 1; }

// The passes the shared entry runs.
struct Kernel {
  template <int kStride>
  static void BlendLanes(uint8_t* dst, const uint8_t* slider, ptrdiff_t step, ptrdiff_t slider_step, uint32_t visits) {
    using Row = ColourRow<kStride>;
    const uint8_t* from = dst;
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      const Channels c = ChannelsOf(Row::Load(from, step, n, whole));
      const uint32_t colour = ~LaneBits(c.grey) & FirstLanes(n);
      from += step * n;
      const Ahead ahead = Front(c, colour, ReadBytes(slider, slider_step, colour));
      slider += slider_step * n;
      return ahead;
    };
    const auto back = [&](const Ahead& ahead) __attribute__((always_inline)) {
      if (ahead.colour != 0) {
        const Raw turned = Back(ahead);
        Row::Store(dst, step, turned.bg, turned.r, ahead.colour);
      }
      dst += step * kLanes;
    };
    TwoStages<kLanes, kWholeFrom<kStride>, WholeVector<kStride>>(visits, front, back);
  }

  template <int kStride>
  static void MergeLanes(uint8_t* out, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha, ptrdiff_t step,
                         ptrdiff_t slider_step, ptrdiff_t alpha_step, uint32_t visits) {
    using Row = ColourRow<kStride>;
    // The front's share here also: the pass's alpha bytes, one above each r.
    struct Pass {
      Ahead ahead;
      __m128i alpha;
      uint32_t n;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      Pass pass;
      pass.n = n;
      const Channels c = ChannelsOf(Row::Load(src, step, n, whole));
      const uint32_t colour = ~LaneBits(c.grey) & FirstLanes(n);
      pass.ahead = Front(c, colour, ReadBytes(slider, slider_step, colour));
      pass.alpha = _mm_slli_epi16(ReadBytes(alpha, alpha_step, FirstLanes(n)), 8);
      src += step * n;
      slider += slider_step * n;
      alpha += alpha_step * n;
      return pass;
    };
    const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
      const Raw turned = Back(pass.ahead);
      const __m128i ra = _mm_or_si128(turned.r, pass.alpha);
      const __m128i low = _mm_unpacklo_epi16(turned.bg, ra), high = _mm_unpackhi_epi16(turned.bg, ra);
      if (pass.n == kLanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), high);
      } else {
        alignas(16) uint32_t words[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), high);
        for (uint32_t k = 0; k < pass.n; ++k) std::memcpy(out + 4 * k, &words[k], 4);
      }
      out += 4 * kLanes;
    };
    TwoStages<kLanes, kWholeFrom<kStride>, WholeVector<kStride>>(visits, front, back);
  }
};

}  // namespace
}  // namespace sse41

HUEH_REALIGN_STACK void BlendRow_SSE41(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                       uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowOn<sse41::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_SSE41(uint8_t* out, uint32_t position, const uint8_t* src,
                                       const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                       uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<sse41::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace hueh

#endif
