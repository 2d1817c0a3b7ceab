// The AVX2 kernel, whole: whole-number hue and sector in 16-bit lanes,
// sixteen pixels a vector (taken from and given back as 32-bit words), and
// p and the one of q or t a pixel needs in doubles, four a vector; passes
// of eight pixels, the rest of a run, on the 128-bit kernel's integer
// steps; and its moves, the 128-bit kernel's (row_sse.h) with whole
// 256-bit rows. hue_exact.h derives the formulation and says what the
// exhaustive check proves; each step below names the part it computes.
// Built with -mavx2 -mfma and without contraction.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "hue_exact.h"
#include "stack_realign.h"
#define HUEH_ISA avx2
#include "lane_walk.h"
#include "row_sse.h"

namespace hueh {
namespace avx2 {
namespace {

__m256i Set16(int x) { return _mm256_set1_epi16(static_cast<int16_t>(x)); }

// GCC turns a byte blend whose mask it traces to a 16-bit compare into a
// byte compare and a blend, and a multiply by a constant into shifts and
// adds; the asm keeps the one instruction.
__m256i Select(__m256i mask, __m256i yes, __m256i no) {
  __m256i out;
  __asm__("vpblendvb %3, %2, %1, %0" : "=x"(out) : "x"(no), "x"(yes), "x"(mask));
  return out;
}
__m256i Opaque(__m256i x) {
  __asm__("" : "+x"(x));
  return x;
}

// The four quarters of sixteen 16-bit lanes as 32-bit lanes: lanes 0-3,
// 4-7 of the low half, then of the high half (pixels 0-3, 8-11, 4-7, 12-15
// in the order Pack gives). Results come back in that order.
struct Quarters {
  __m128i q[4];
};
Quarters QuartersOf(__m256i x) {
  const __m128i zero = _mm_setzero_si128(), low = _mm256_castsi256_si128(x), high = _mm256_extracti128_si256(x, 1);
  return {{_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero), _mm_unpacklo_epi16(high, zero),
           _mm_unpackhi_epi16(high, zero)}};
}
__m256i FromQuarters(const __m128i* q) {
  return _mm256_set_m128i(_mm_packs_epi32(q[2], q[3]), _mm_packs_epi32(q[0], q[1]));
}

// Groups of sixteen lanes. Few values live from one step to the next, which
// keeps them in registers while the walk works between the steps. On x86-64
// a group's saturation a is divided in the step of its channels and hue, so
// that the divisions have finished when Finish needs them (2 to 3 % faster);
// on 32-bit x86 the eight vector registers would spill a, and Finish divides.
#if defined(__x86_64__)
constexpr bool kEarlySaturation = true;
#else
constexpr bool kEarlySaturation = false;
#endif
template <uint32_t kPixels>
struct State {
  static constexpr int kGroups = kPixels / 16;
  State(const PassIn<kPixels>& in, PassOut<kPixels>& out) : in(in), out(out) {}
  const PassIn<kPixels>& in;
  PassOut<kPixels>& out;
  __m256i v[kGroups], delta[kGroups], kd[kGroups], w[kGroups], base[kGroups], h[kGroups];
  __m256d a[kEarlySaturation ? kGroups : 1][4];  // delta / v by quarter (QuartersOf)
};

// Words b | g << 8 | r << 16 of sixteen pixels as 16-bit lanes, in the
// order 0-3, 8-11, 4-7, 12-15 that packing the two halves gives; the slider
// bytes are put in the same order, and unpacking restores it in Finish.
__m256i Pack(__m256i low, __m256i high) { return _mm256_packus_epi32(low, high); }

// Group j's max, delta = max - min, the max channel (red first, then
// green), its k + delta, the slider's w (hue_exact.h) and base + 300 + s,
// base 0, 120, 240 by max channel.
template <int j, uint32_t kPixels>
__attribute__((always_inline)) inline void Channels(State<kPixels>& s) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.in.bgr + 16 * j));
  const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.in.bgr + 16 * j + 8));
  const __m256i b = Pack(_mm256_and_si256(low, byte), _mm256_and_si256(high, byte));
  const __m256i g = Pack(_mm256_and_si256(_mm256_srli_epi32(low, 8), byte), _mm256_and_si256(_mm256_srli_epi32(high, 8), byte));
  const __m256i r = Pack(_mm256_srli_epi32(low, 16), _mm256_srli_epi32(high, 16));
  const __m256i slider = _mm256_permute4x64_epi64(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.in.s + 16 * j))), _MM_SHUFFLE(3, 1, 2, 0));
  s.v[j] = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
  s.delta[j] = _mm256_sub_epi16(s.v[j], _mm256_min_epi16(_mm256_min_epi16(r, g), b));
  const __m256i red = _mm256_cmpeq_epi16(r, s.v[j]), green = _mm256_cmpeq_epi16(g, s.v[j]);
  const __m256i k = Select(green, _mm256_sub_epi16(b, r), _mm256_sub_epi16(r, g));
  s.kd[j] = _mm256_add_epi16(Select(red, _mm256_sub_epi16(g, b), k), s.delta[j]);
  // w = 104 s, or for a red max 255 * floor(104 s / 255) (s * 26729 >> 16).
  const __m256i whole_part = _mm256_mulhi_epu16(slider, Set16(26729));
  s.w[j] = Select(red, _mm256_mullo_epi16(whole_part, Set16(255)),
                  _mm256_mullo_epi16(slider, Opaque(Set16(exact::kSliderFraction))));
  s.base[j] = _mm256_add_epi16(Select(red, Set16(300), Select(green, Set16(420), Set16(540))), slider);
}

// H = (base + 300 + s + floor(n / (255 * delta))) mod 360 with n = 15300 *
// (k + delta) + delta * w: one float division of 32-bit lanes made by
// pmaddwd; the sum lies in [300, 1020), so two unsigned minima wrap it.
template <int j, uint32_t kPixels>
__attribute__((always_inline)) inline void Hue(State<kPixels>& s) {
  const __m256i step = Set16(exact::kHueStep), by255 = _mm256_set1_epi32(255 << 16);
  const __m256i low = _mm256_unpacklo_epi16(s.kd[j], s.delta[j]), high = _mm256_unpackhi_epi16(s.kd[j], s.delta[j]);
  const __m256 q_low = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(low, _mm256_unpacklo_epi16(step, s.w[j]))),
                                     _mm256_cvtepi32_ps(_mm256_madd_epi16(low, by255)));
  const __m256 q_high = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(high, _mm256_unpackhi_epi16(step, s.w[j]))),
                                      _mm256_cvtepi32_ps(_mm256_madd_epi16(high, by255)));
  const __m256i whole = _mm256_packs_epi32(_mm256_cvttps_epi32(q_low), _mm256_cvttps_epi32(q_high));
  const __m256i h = _mm256_add_epi16(s.base[j], whole);
  const __m256i once = _mm256_min_epu16(h, _mm256_sub_epi16(h, Set16(360)));
  s.h[j] = _mm256_min_epu16(once, _mm256_sub_epi16(once, Set16(360)));
}

// Group j's bytes: a = delta / v (the plain function's sat / 255.0); i = H
// / 60 as (H * 1093) >> 16; g = |H / 60.0 - (i | 1)|, H / 60.0 as H * hi +
// H * lo with 1/60 split in two doubles and one rounding in the FMA (the
// quotient itself for H in 0..359); p = (1 - a) * v and x = (1 - a * g) *
// v, truncated. Then by sector, b g r: 0 p x v, 1 p v x, 2 x v p, 3 v x p,
// 4 v p x, 5 x p v: each pixel's word holds bytes p, x, v, and one byte
// shuffle, its control looked up by sector, places them (and clears byte 3).
template <int j, uint32_t kPixels>
__attribute__((always_inline)) inline void Finish(State<kPixels>& s) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
  const __m256d hi60 = _mm256_set1_pd(0x1.1111111111111p-6), lo60 = _mm256_set1_pd(0x1.1111111111111p-62);
  const Quarters vq = QuartersOf(s.v[j]), dq = kEarlySaturation ? Quarters{} : QuartersOf(s.delta[j]);
  const __m256i i = _mm256_mulhi_epu16(s.h[j], Set16(1093));
  const __m256i odd = _mm256_or_si256(i, Set16(1));
  const Quarters hq = QuartersOf(s.h[j]), oq = QuartersOf(odd);
  __m128i p[4], x[4];
  _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
    const __m256d v = _mm256_cvtepi32_pd(vq.q[q]);
    __m256d a;
    if constexpr (kEarlySaturation) {
      a = s.a[j][q];
    } else {
      a = _mm256_div_pd(_mm256_cvtepi32_pd(dq.q[q]), v);
    }
    const __m256d h = _mm256_cvtepi32_pd(hq.q[q]);
    const __m256d sector = _mm256_fmadd_pd(h, hi60, _mm256_mul_pd(h, lo60));
    const __m256d g = _mm256_andnot_pd(sign, _mm256_sub_pd(sector, _mm256_cvtepi32_pd(oq.q[q])));
    p[q] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(one, a), v));
    x[q] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a, g)), v));
  }
  const __m256i by_sector = _mm256_setr_epi32(0x80020100, 0x80010200, 0x80000201, 0x80000102,
                                              0x80010002, 0x80020001, 0, 0);
  const __m256i lane_bytes = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C,
                                               0, 0x04040404, 0x08080808, 0x0C0C0C0C);
  const __m256i px = _mm256_or_si256(FromQuarters(p), _mm256_slli_epi16(FromQuarters(x), 8));
  auto place = [&](__m256i words, __m256i sector) {
    const __m256i control = _mm256_add_epi32(_mm256_permutevar8x32_epi32(by_sector, sector), lane_bytes);
    return _mm256_shuffle_epi8(words, control);
  };
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.out.bgr + 16 * j),
                     place(_mm256_unpacklo_epi16(px, s.v[j]), _mm256_unpacklo_epi16(i, zero)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(s.out.bgr + 16 * j + 8),
                     place(_mm256_unpackhi_epi16(px, s.v[j]), _mm256_unpackhi_epi16(i, zero)));
}

// a = delta / v of group j, by quarter, divided before Finish needs it.
template <int j, uint32_t kPixels>
__attribute__((always_inline)) inline void Saturation(State<kPixels>& s) {
  const Quarters vq = QuartersOf(s.v[j]), dq = QuartersOf(s.delta[j]);
  _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
    s.a[j][q] = _mm256_div_pd(_mm256_cvtepi32_pd(dq.q[q]), _mm256_cvtepi32_pd(vq.q[q]));
  }
}
// Passes of eight pixels, the rest of a run: the 128-bit kernel's
// integer steps, the divisions and the doubles in 256-bit vectors, eight
// quotients in one float division and p and q-or-t four a vector, with H /
// 60.0 by FMA; the bytes placed by one shuffle, as in the wider passes.
template <>
struct State<8> : lanes128::Integers<8> {
  using lanes128::Integers<8>::Integers;
  __m256d vd[2], a[2];  // pixels 0-3, 4-7
};

namespace narrow {

// Lanes 0-3 and 4-7 of eight 16-bit lanes as doubles.
__m256d LowDoubles(__m128i x) { return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(x)); }
__m256d HighDoubles(__m128i x) { return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_unpackhi_epi64(x, x))); }

// floor(n / (255 * delta)), n = 15300 * (k + delta) + delta * w, the eight
// pixels' 32-bit lanes in one float division; then a = delta / v.
__attribute__((always_inline)) inline void Divisions(State<8>& s) {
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
__attribute__((always_inline)) inline void Finish(State<8>& s) {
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

}  // namespace narrow

// The moves: the 128-bit kernel's, with rows of 4-byte pixels gathered by
// inserts and greys found by compares of whole vectors; the wider passes
// load their rows as 256-bit vectors, and so find them stored.
struct Moves : lanes128::Moves {
  static constexpr bool kGreysByVector = true;
  // Measured: on x86-64 the passes gain 2 to 3 % on a copy of the walk; on
  // 32-bit x86, short of registers, blend loses 2 to 4 %.
#if defined(__x86_64__)
  static constexpr bool kLocalWalk = true;
#else
  static constexpr bool kLocalWalk = false;
#endif

  // Four 4-byte pixels into four words: bytes 0-1 and 2 of each inserted
  // into a vector, stored once. Fewer operations than words built in
  // general registers (5 % faster; the SSE4.1 kernel's passes lose 10 % by
  // it on 32-bit x86, and keep the words), and byte 3 is never read. On
  // x86-64 two vectors of two pixels each, joined at the end, halve the
  // chain of inserts (1 to 3 % faster; 32-bit merge rows run 4 % slower).
  __attribute__((always_inline)) static void PutFour(uint32_t* bgr, const uint8_t* p) {
#if defined(__x86_64__)
    constexpr uint32_t kChains = 2;
#else
    constexpr uint32_t kChains = 1;
#endif
    __m128i chains[kChains];
    for (__m128i& chain : chains) chain = _mm_setzero_si128();
    ForEachIndex<4>([&](auto lane) {
      constexpr uint32_t j = decltype(lane)::value;
      __m128i& chain = chains[j * kChains / 4];
      uint16_t bg;
      std::memcpy(&bg, p + 4 * j, 2);
      chain = _mm_insert_epi8(_mm_insert_epi16(chain, bg, 2 * j), p[4 * j + 2], 4 * j + 2);
    });
    __m128i lanes = chains[0];
    for (uint32_t c = 1; c < kChains; ++c) lanes = _mm_or_si128(lanes, chains[c]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), lanes);
  }

  template <int kStride, class In>
  __attribute__((always_inline)) static void Gather(In& in, uint32_t first, uint32_t last, const uint8_t* p,
                                                    ptrdiff_t stride) {
    if constexpr (kStride == 4) {
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < last; k += 4) PutFour(in.bgr + k, p + 4 * (k - first));
    } else {
      lanes128::Moves::Gather<kStride>(in, first, last, p, stride);
    }
  }

  // A grey word equals its blue byte times 0x010101 (byte 3 is zero): one
  // shuffle and one compare for eight lanes; the skip bytes are found one
  // by one only for a pass that has a grey.
  template <uint32_t kPixels>
  __attribute__((always_inline)) static bool FindGreys(const uint32_t* bgr, uint8_t* skip) {
    static_assert(kPixels % 8 == 0, "whole vectors");
    const __m256i blue = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                          0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    __m256i any = _mm256_setzero_si256();
    _Pragma("GCC unroll 8") for (uint32_t j = 0; j < kPixels / 8; ++j) {
      const __m256i words = _mm256_load_si256(reinterpret_cast<const __m256i*>(bgr + 8 * j));
      any = _mm256_or_si256(any, _mm256_cmpeq_epi32(words, _mm256_shuffle_epi8(words, blue)));
    }
    const bool grey = !_mm256_testz_si256(any, any);
    if (grey) {
      for (uint32_t k = 0; k < kPixels; ++k) skip[k] = !Chromatic(bgr[k]);
    } else {
      std::memset(skip, 0, kPixels);  // read by the strided slider and alpha paths
    }
    return grey;
  }

  template <uint32_t kPixels>
  __attribute__((always_inline)) static uint32_t GatherShort(uint32_t* bgr, uint8_t* skip, const uint8_t* p,
                                                             ptrdiff_t stride, uint32_t valid) {
    if constexpr (kPixels % 16 == 0) {
      __m128i lanes[kPixels / 4];
      const uint32_t greys = ShortLanes<kPixels>(lanes, skip, p, stride, valid);
      _Pragma("GCC unroll 4") for (uint32_t k = 0; k < kPixels; k += 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(bgr + k), _mm256_set_m128i(lanes[k / 4 + 1], lanes[k / 4]));
      }
      return greys;
    } else {
      return lanes128::Moves::GatherShort<kPixels>(bgr, skip, p, stride, valid);
    }
  }
};

struct Kernel : Moves {
  // Two groups a pass, so that one group's divisions overlap the other's;
  // on 32-bit x86 their values outgrow the eight vector registers, and the
  // spills still cost less than passes of one group.
  static constexpr uint32_t kPass = 32, kGroup = 8;
  template <uint32_t kPixels>
  using State = avx2::State<kPixels>;

  // The steps of a pass, by groups j. On x86-64 each group's channels, hue
  // and saturation make one step, so that its divisions start as early as
  // they can: the hue's float divisions first (in a pass of one group, its
  // short passes, the hue is the longest chain), then the saturation's
  // double divisions; then each group's Finish. On 32-bit x86 the channels
  // of all groups, then their hue, as there the groups' float divisions
  // overlap, and Finish divides.
  template <uint32_t kPixels>
  static constexpr int kSteps = kPixels == 8 ? 4 : kEarlySaturation ? 2 * (kPixels / 16) : 2 + kPixels / 16;
  template <int k, uint32_t kPixels>
  __attribute__((always_inline)) static void Step(State<kPixels>& s) {
    constexpr int kGroups = kPixels / 16;
    if constexpr (kPixels == 8) {
      if constexpr (k == 0) {
        lanes128::Channels(s);
      } else if constexpr (k == 1) {
        narrow::Divisions(s);
      } else if constexpr (k == 2) {
        lanes128::Hue(s);
      } else {
        narrow::Finish(s);
      }
    } else if constexpr (kEarlySaturation && k < kGroups) {
      Channels<k>(s);
      Hue<k>(s);
      Saturation<k>(s);
    } else if constexpr (!kEarlySaturation && k == 0) {
      ForEachIndex<kGroups>([&](auto j) { Channels<decltype(j)::value>(s); });
    } else if constexpr (!kEarlySaturation && k == 1) {
      ForEachIndex<kGroups>([&](auto j) { Hue<decltype(j)::value>(s); });
    } else {
      Finish<k - kSteps<kPixels> + kGroups>(s);
    }
  }

  // A lone pixel in scalar registers costs less than any pass.
  __attribute__((always_inline)) static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s) {
    return exact::TurnBytes(static_cast<int32_t>(b), static_cast<int32_t>(g), static_cast<int32_t>(r), s);
  }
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
