// The hue rotation in AVX-512 (F, BW, VL, VBMI): sixteen pixels a pass in
// the 32-bit lanes of one 512-bit vector, hue_exact.h's formulation lane for
// lane. A pass, top to bottom:
//   load     the colour row in whole vectors (4-byte and packed 3-byte
//            pixels; the run's last vector byte-masked to the bytes the
//            plain loop reads), or pixel by pixel for other strides;
//   channels b, g, r by one byte shuffle each; the colour lanes (not grey,
//            inside the run) as a mask;
//   slider   read under that mask, so that a grey's slider byte is never read;
//   hue      n and 255 * delta by two vpmaddwd, one zero-masked float division;
//   doubles  a = delta / v by two zero-masked double divisions, p and x in
//            the plain function's order, eight lanes a vector;
//   place    p, x and v by one byte shuffle whose control the sector picks;
//   store    blend: bytes 0-2 of the colour lanes alone, by a byte mask;
//            merge: packed words with alpha.
// Whole-vector loads of 4-byte pixels read their fourth bytes too, between
// bytes the run reads; masked loads in the main loop ran 1.5 times slower.
// Passes run two stages deep (TwoStages): the front (load to divisions) of
// one pass comes before the back (doubles to store) of the one before, so
// that the scheduler's window holds both; deeper pipelines spilled. The
// divisions do not bound it (removing them saved 5 %). 32-bit x86 runs the
// same code in its eight vector registers, with some spills.
// Built with -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mfma -mbmi2 and
// without contraction.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's AVX-512 headers start some intrinsics from an undefined vector,
// which its own uninitialised-use warning flags where they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include "hue_exact.h"
#include "pixel_bytes.h"
#include "row_entry.h"
#include "row_passes.h"
#include "stack_realign.h"

namespace hueh {
namespace avx512 {
namespace {

constexpr uint32_t kLanes = 16;

// Byte indexes for shuffles, made at compile time.
struct Tables {
  alignas(64) uint8_t channel4[3][64];  // vpshufb: byte c of each word to byte 0 of its lane
  alignas(64) uint8_t channel3[3][64];  // vpermb: byte c of each packed pixel to byte 0 of its lane
  alignas(64) uint8_t spread3[64];      // vpermb: packed pixels to bytes 0-2 of lanes
  alignas(64) uint8_t pack3[64];        // vpermb: bytes 0-2 of lanes to packed pixels
  // Lanes and packed pixels moved up, for a store that ends where a run
  // does. For a pass of n pixels, loaded from entry n they move lanes up by
  // 16 - n (vpermd), from entry 3n packed bytes by 64 - 3n (vpermb). Packed
  // bytes before the pixels come from byte 3 of lane 0, which a lane mask
  // made in bytes leaves clear.
  alignas(64) uint32_t lane_ending[32];
  alignas(64) uint8_t pack3_ending[128];
};
constexpr Tables MakeTables() {
  Tables t{};
  for (int j = 0; j < 64; ++j) {
    const int lane = j / 4, byte = j % 4;
    for (int c = 0; c < 3; ++c) {
      t.channel4[c][j] = static_cast<uint8_t>(byte == 0 ? (j & 12) + c : 0x80);  // within 128 bits
      t.channel3[c][j] = static_cast<uint8_t>(3 * lane + c);
    }
    t.spread3[j] = static_cast<uint8_t>(3 * lane + (byte < 3 ? byte : 0));
    t.pack3[j] = static_cast<uint8_t>(j < 48 ? 4 * (j / 3) + j % 3 : 3);  // byte 3 of a placed lane is 0
    t.pack3_ending[j] = 3;
    t.pack3_ending[64 + j] = t.pack3[j];
  }
  for (int k = 0; k < 16; ++k) t.lane_ending[16 + k] = static_cast<uint32_t>(k);
  return t;
}
alignas(64) constexpr Tables kTables = MakeTables();

__m512i Bytes(const uint8_t (&table)[64]) { return _mm512_load_si512(table); }
__m512i Set32(int x) { return _mm512_set1_epi32(x); }

// A 64-bit mask from its halves. 32-bit x86 has no 64-bit general
// registers: a mask made there would go through memory in two stores and
// one 64-bit load, which waits for both to leave the store queue; kunpckdq
// joins two 32-bit masks instead.
__mmask64 Mask64(uint32_t low, uint32_t high) {
#if defined(__x86_64__)
  return uint64_t{high} << 32 | low;
#else
  return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
#endif
}
__mmask64 EveryByte0() { return Mask64(0x11111111, 0x11111111); }
__mmask64 EveryBytes012() { return Mask64(0x77777777, 0x77777777); }

// Byte masks of lanes: bytes 0-2 (k012) or byte 0 (k0) of each lane in
// `lanes`, as the lanes lie in words (WordBytes) or packed three bytes a
// pixel (PackedBytes; PackedHalves its 32-byte and 16-byte parts, for the
// two stores of a packed pass). On x86-64 by pdep in general registers,
// which the vector ports leave idle; 32-bit x86, with seven general
// registers and no 64-bit ones, builds them in vectors (by pdep there, its
// loops spilled and ran 10 % slower).
enum class Bytes012 : bool { k0, k012 };
struct Halves {
  __mmask32 low;
  __mmask16 high;
};
#if defined(__x86_64__)
__mmask64 WordBytes(__mmask16 lanes, Bytes012 which) {
  return _pdep_u64(lanes, 0x1111111111111111ull) * (which == Bytes012::k012 ? 7 : 1);
}
__mmask64 PackedBytes(__mmask16 lanes, Bytes012 which) {
  return _pdep_u64(lanes, 0x249249249249ull) * (which == Bytes012::k012 ? 7 : 1);
}
Halves PackedHalves(__mmask16 lanes, Bytes012 which) {
  const uint64_t bytes = PackedBytes(lanes, which);
  return {static_cast<__mmask32>(bytes), static_cast<__mmask16>(bytes >> 32)};
}
#else
__m512i LaneBytes(__mmask16 lanes, Bytes012 which) {
  return _mm512_maskz_mov_epi32(lanes, Set32(which == Bytes012::k012 ? 0x808080 : 0x80));
}
__m512i PackedLaneBytes(__mmask16 lanes, Bytes012 which) {
  return _mm512_permutexvar_epi8(Bytes(kTables.pack3), LaneBytes(lanes, which));
}
__mmask64 WordBytes(__mmask16 lanes, Bytes012 which) { return _mm512_movepi8_mask(LaneBytes(lanes, which)); }
__mmask64 PackedBytes(__mmask16 lanes, Bytes012 which) { return _mm512_movepi8_mask(PackedLaneBytes(lanes, which)); }
Halves PackedHalves(__mmask16 lanes, Bytes012 which) {
  const __m512i bytes = PackedLaneBytes(lanes, which);
  return {_mm256_movepi8_mask(_mm512_castsi512_si256(bytes)), _mm_movepi8_mask(_mm512_extracti32x4_epi32(bytes, 2))};
}
#endif

__mmask16 FirstLanes(uint32_t n) { return static_cast<__mmask16>((1u << n) - 1); }
// Bytes 0 to n - 1, n at most 48.
__mmask64 FirstBytes(uint32_t n) {
  return n < 32 ? Mask64((1u << n) - 1, 0) : Mask64(0xFFFFFFFFu, (1u << (n - 32)) - 1);
}

// The colour row: kStride 4 or 3 bytes a pixel in vectors, or 0 for any
// other stride, a pixel at a time.
template <int kStride>
struct ColourRow {
  // Bytes of `n` pixels (1 to 16). `whole`: the vector ends inside the run,
  // so it may be loaded whole (4-byte pixels: it reads their byte 3 too,
  // between bytes the run reads).
  __attribute__((always_inline)) static __m512i Load(const uint8_t* p, ptrdiff_t step, uint32_t n, bool whole) {
    if constexpr (kStride == 4) {
      return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(WordBytes(FirstLanes(n), Bytes012::k012), p);
    } else if constexpr (kStride == 3) {
      return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(FirstBytes(3 * n), p);
    } else {
      alignas(64) uint32_t words[kLanes] = {};
      for (uint32_t k = 0; k < n; ++k) words[k] = LoadBgr(p + static_cast<ptrdiff_t>(k) * step);
      return _mm512_load_si512(words);
    }
  }
  // Channel c (0 blue, 1 green, 2 red) in each lane.
  template <int c>
  __attribute__((always_inline)) static __m512i Channel(__m512i raw) {
    if constexpr (kStride == 3) return _mm512_maskz_permutexvar_epi8(EveryByte0(), Bytes(kTables.channel3[c]), raw);
    return _mm512_shuffle_epi8(raw, Bytes(kTables.channel4[c]));
  }
  // b | g << 8 | r << 16 in each lane.
  __attribute__((always_inline)) static __m512i Words(__m512i raw) {
    if constexpr (kStride == 3) return _mm512_maskz_permutexvar_epi8(EveryBytes012(), Bytes(kTables.spread3), raw);
    return _mm512_and_si512(raw, Set32(0xFFFFFF));
  }
  // Blend's write-back: bytes 0-2 of the lanes in `colour`, no other byte.
  __attribute__((always_inline)) static void Store(uint8_t* p, ptrdiff_t step, __m512i placed, __mmask16 colour) {
    if constexpr (kStride == 4) {
      _mm512_mask_storeu_epi8(p, WordBytes(colour, Bytes012::k012), placed);
    } else if constexpr (kStride == 3) {
      // 32 and 16 bytes: a masked store covers its whole width, and a 64-byte
      // one would hold up the next pass's load of the bytes past it.
      const __m512i packed = _mm512_permutexvar_epi8(Bytes(kTables.pack3), placed);
      const Halves bytes = PackedHalves(colour, Bytes012::k012);
      _mm256_mask_storeu_epi8(p, bytes.low, _mm512_castsi512_si256(packed));
      _mm_mask_storeu_epi8(p + 32, bytes.high, _mm512_extracti32x4_epi32(packed, 2));
    } else {
      alignas(64) uint32_t words[kLanes];
      _mm512_store_si512(words, placed);
      for (uint32_t bits = colour; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctz(bits);
        StoreBgr(p + static_cast<ptrdiff_t>(k) * step, words[k]);
      }
    }
  }
  // The same for a run's last pass of n < 16 pixels, by one store that ends
  // where the run ends: a masked store holds up a later load of any byte of
  // its width, and a next run's load of the pixels past it would wait for
  // it to leave the store queue (4-byte runs of 8 pixels took twice as
  // long). Its masked-off bytes before the pass are neither written nor
  // faulted on.
  __attribute__((always_inline)) static void StoreLast(uint8_t* p, ptrdiff_t step, __m512i placed, __mmask16 colour,
                                                       uint32_t n) {
    if constexpr (kStride == 4 || kStride == 3) {
      const uint32_t before = 64 - kStride * n;  // bytes of the store before the pass
      __m512i moved;
      __mmask64 bytes;
      if constexpr (kStride == 4) {
        moved = _mm512_permutexvar_epi32(_mm512_loadu_si512(kTables.lane_ending + n), placed);
        bytes = WordBytes(static_cast<__mmask16>(colour << (kLanes - n)), Bytes012::k012);
      } else {
        const __m512i packed = _mm512_loadu_si512(kTables.pack3_ending + 3 * n);
        moved = _mm512_permutexvar_epi8(packed, placed);
#if defined(__x86_64__)
        bytes = PackedBytes(colour, Bytes012::k012) << before;
#else
        bytes = _mm512_movepi8_mask(_mm512_permutexvar_epi8(packed, LaneBytes(colour, Bytes012::k012)));
#endif
      }
      _mm512_mask_storeu_epi8(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) - before), bytes, moved);
    } else {
      Store(p, step, placed, colour);
    }
  }
};

// A row of bytes read one a lane (slider, alpha), only for the lanes in
// `lanes`, the others 0: whole vectors under a mask for steps of 1, 3 and 4,
// one byte broadcast for 0, else a byte at a time.
__attribute__((always_inline)) inline __m512i ReadBytes(const uint8_t* p, ptrdiff_t step, __mmask16 lanes) {
  if (step == 1) return _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, p));  // the usual slider, first
  switch (step) {
    case 4:
      return _mm512_maskz_loadu_epi8(WordBytes(lanes, Bytes012::k0), p);
    case 3:
      return _mm512_maskz_permutexvar_epi8(EveryByte0(), Bytes(kTables.channel3[0]),
                                           _mm512_maskz_loadu_epi8(PackedBytes(lanes, Bytes012::k0), p));
    case 0:
      return lanes != 0 ? Set32(*p) : _mm512_setzero_si512();
    default: {
      alignas(64) uint32_t bytes[kLanes] = {};
      for (uint32_t bits = lanes; bits != 0; bits &= bits - 1) {
        const int k = __builtin_ctz(bits);
        bytes[k] = p[static_cast<ptrdiff_t>(k) * step];
      }
      return _mm512_load_si512(bytes);
    }
  }
}

// A pass's channels: max v, delta = v - min, the max channel (red first,
// then green), k + delta with k its formula's channel difference.
struct Channels {
  __m512i v, delta, kd;
  __mmask16 colour, red, green;
};

template <class Row>
__attribute__((always_inline)) inline Channels ChannelsOf(__m512i raw) {
  const __m512i b = Row::template Channel<0>(raw), g = Row::template Channel<1>(raw),
                r = Row::template Channel<2>(raw);
  Channels c;
  c.v = _mm512_max_epu32(_mm512_max_epu32(r, g), b);
  const __m512i min = _mm512_min_epu32(_mm512_min_epu32(r, g), b);
  c.delta = _mm512_sub_epi32(c.v, min);
  c.colour = _mm512_cmpneq_epu32_mask(c.v, min);
  c.red = _mm512_cmpeq_epu32_mask(r, c.v);
  c.green = _mm512_cmpeq_epu32_mask(g, c.v);
  __m512i k = _mm512_sub_epi32(r, g);          // blue max
  k = _mm512_mask_sub_epi32(k, c.green, b, r);  // green max
  k = _mm512_mask_sub_epi32(k, c.red, g, b);    // red max
  c.kd = _mm512_add_epi32(k, c.delta);
  return c;
}

// A pass between its two stages: the front's hue H and saturation a = delta
// / v (the divisions, whose latency the back then finds done).
struct Ahead {
  __m512i v, h;
  __m512d a[2];  // lanes 0-7, 8-15
  __mmask16 colour;
};

__attribute__((always_inline)) inline __m512d HalfAsDoubles(__m512i lanes, int half) {
  return _mm512_cvtepi32_pd(half == 0 ? _mm512_castsi512_si256(lanes) : _mm512_extracti64x4_epi64(lanes, 1));
}

// The front of a pass, from its channels, its colour lanes and their slider bytes s.
__attribute__((always_inline)) inline Ahead Front(const Channels& c, __mmask16 colour, __m512i s) {
  // w = 104 s, or for a red max 255 * floor(104 s / 255), as 255 * (s * 26729 >> 16).
  const __m512i w_red = _mm512_mullo_epi16(_mm512_mulhi_epu16(s, Set32(26729)), Set32(255));
  const __m512i w = _mm512_mask_mov_epi32(_mm512_mullo_epi16(s, Set32(exact::kSliderFraction)), c.red, w_red);
  // n = 15300 * (k + delta) + delta * w and 255 * delta, both by vpmaddwd on
  // the pair (k + delta, delta); H = (base + 300 + s + floor(n / (255 *
  // delta))) mod 360, base 0, 120, 240 by max channel.
  const __m512i pair = _mm512_or_si512(c.kd, _mm512_slli_epi32(c.delta, 16));
  const __m512i n = _mm512_madd_epi16(pair, _mm512_or_si512(Set32(exact::kHueStep), _mm512_slli_epi32(w, 16)));
  const __m512i by255 = _mm512_madd_epi16(pair, Set32(255 << 16));
  const __m512i whole =
      _mm512_cvttps_epi32(_mm512_maskz_div_ps(colour, _mm512_cvtepi32_ps(n), _mm512_cvtepi32_ps(by255)));
  const __m512i base = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(Set32(540), c.green, Set32(420)), c.red, Set32(300));
  const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(base, s), whole);
  const __m512i once = _mm512_min_epu32(sum, _mm512_sub_epi32(sum, Set32(360)));
  Ahead ahead;
  ahead.v = c.v;
  ahead.h = _mm512_min_epu32(once, _mm512_sub_epi32(once, Set32(360)));
  ahead.colour = colour;
  // a = delta / v, the plain function's sat / 255.0.
  ahead.a[0] = _mm512_maskz_div_pd(static_cast<__mmask8>(colour), HalfAsDoubles(c.delta, 0), HalfAsDoubles(c.v, 0));
  ahead.a[1] = _mm512_maskz_div_pd(static_cast<__mmask8>(colour >> 8), HalfAsDoubles(c.delta, 1), HalfAsDoubles(c.v, 1));
  return ahead;
}

// The back: the turned bytes b | g << 8 | r << 16 of the colour lanes (grey
// lanes hold nothing of use). i = H / 60 as (H * 1093) >> 16; g = |H / 60.0
// - (i | 1)|, H / 60.0 as H * hi + H * lo with 1/60 split in two doubles and
// one rounding in the FMA; p = (1 - a) * v and x = (1 - a * g) * v, truncated.
__attribute__((always_inline)) inline __m512i Back(const Ahead& ahead) {
  const __m512i i = _mm512_mulhi_epu16(ahead.h, Set32(1093));
  const __m512i odd = _mm512_or_si512(i, Set32(1));
  const __m512d one = _mm512_set1_pd(1.0), hi60 = _mm512_set1_pd(0x1.1111111111111p-6),
                lo60 = _mm512_set1_pd(0x1.1111111111111p-62);
  __m256i p[2], x[2];
  for (int half = 0; half < 2; ++half) {
    const __m512d v = HalfAsDoubles(ahead.v, half), a = ahead.a[half], hd = HalfAsDoubles(ahead.h, half);
    const __m512d sector = _mm512_fmadd_pd(hd, hi60, _mm512_mul_pd(hd, lo60));
    const __m512d g = _mm512_abs_pd(_mm512_sub_pd(sector, HalfAsDoubles(odd, half)));
    p[half] = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_sub_pd(one, a), v));
    x[half] = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_sub_pd(one, _mm512_mul_pd(a, g)), v));
  }
  const __m512i p16 = _mm512_inserti64x4(_mm512_castsi256_si512(p[0]), p[1], 1);
  const __m512i x16 = _mm512_inserti64x4(_mm512_castsi256_si512(x[0]), x[1], 1);
  // Bytes p, x, v of each word placed by sector, b g r: 0 p x v, 1 p v x,
  // 2 x v p, 3 v x p, 4 v p x, 5 x p v; byte 3 cleared.
  const __m512i pxv = _mm512_ternarylogic_epi32(p16, _mm512_slli_epi32(x16, 8), _mm512_slli_epi32(ahead.v, 16), 0xFE);
  const __m512i by_sector = _mm512_setr_epi32(static_cast<int>(0x80020100), static_cast<int>(0x80010200),
                                              static_cast<int>(0x80000201), static_cast<int>(0x80000102),
                                              static_cast<int>(0x80010002), static_cast<int>(0x80020001), 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0);
  const __m512i lane_bytes = _mm512_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808,
                                               0x0C0C0C0C, 0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404,
                                               0x08080808, 0x0C0C0C0C);
  return _mm512_shuffle_epi8(pxv, _mm512_add_epi32(_mm512_permutexvar_epi32(i, by_sector), lane_bytes));
}

// Whether the vector of the `left` pixels still to come may be loaded whole:
// its 64 bytes end inside the run's bytes. kWholeFrom: the fewest pixels
// left for which it always may.
template <int kStride>
bool WholeVector(uint32_t left) {
  if constexpr (kStride == 4) return left > kLanes;  // the next pixel's bytes follow byte 63
  if constexpr (kStride == 3) return 3 * left >= 64;
  return false;
}
template <int kStride>
constexpr uint32_t kWholeFrom = kStride == 4 ? kLanes + 1 : kStride == 3 ? 22 : kLanes;

// The passes the shared entry runs.
struct Kernel {
  template <int kStride>
  static void BlendLanes(uint8_t* dst, const uint8_t* slider, ptrdiff_t step, ptrdiff_t slider_step, uint32_t visits) {
    using Row = ColourRow<kStride>;
    const uint8_t* from = dst;
    struct Pass {
      Ahead ahead;
      uint32_t n;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      const Channels c = ChannelsOf<Row>(Row::Load(from, step, n, whole));
      const __mmask16 colour = c.colour & FirstLanes(n);
      from += step * n;
      const Pass pass{Front(c, colour, ReadBytes(slider, slider_step, colour)), n};
      slider += slider_step * n;
      return pass;
    };
    const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
      if (pass.ahead.colour != 0) {
        if (pass.n == kLanes) {
          Row::Store(dst, step, Back(pass.ahead), pass.ahead.colour);
        } else {
          Row::StoreLast(dst, step, Back(pass.ahead), pass.ahead.colour, pass.n);
        }
      }
      dst += step * kLanes;
    };
    TwoStages<kLanes, kWholeFrom<kStride>, WholeVector<kStride>>(visits, front, back);
  }

  template <int kStride>
  static void MergeLanes(uint8_t* out, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha, ptrdiff_t step,
                  ptrdiff_t slider_step, ptrdiff_t alpha_step, uint32_t visits) {
    using Row = ColourRow<kStride>;
    // The front's share here also: the pass's own bytes, for its grey lanes,
    // with its alpha bytes in place.
    struct Pass {
      Ahead ahead;
      __m512i words;
      __mmask16 lanes;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      Pass pass;
      pass.lanes = FirstLanes(n);
      const __m512i raw = Row::Load(src, step, n, whole);
      const Channels c = ChannelsOf<Row>(raw);
      const __mmask16 colour = c.colour & pass.lanes;
      pass.ahead = Front(c, colour, ReadBytes(slider, slider_step, colour));
      pass.words = _mm512_or_si512(Row::Words(raw), _mm512_slli_epi32(ReadBytes(alpha, alpha_step, pass.lanes), 24));
      src += step * n;
      slider += slider_step * n;
      alpha += alpha_step * n;
      return pass;
    };
    const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
      // Turned bytes keep the alpha byte: byte 3 of a placed lane is 0.
      const __m512i words = _mm512_mask_ternarylogic_epi32(pass.words, pass.ahead.colour, Back(pass.ahead),
                                                            _mm512_set1_epi32(static_cast<int>(0xFF000000u)), 0xEC);
      if (pass.lanes == 0xFFFF) {
        _mm512_storeu_si512(out, words);
      } else {
        _mm512_mask_storeu_epi32(out, pass.lanes, words);
      }
      out += 4 * kLanes;
    };
    TwoStages<kLanes, kWholeFrom<kStride>, WholeVector<kStride>>(visits, front, back);
  }
};

}  // namespace
}  // namespace avx512

HUEH_REALIGN_STACK void BlendRow_AVX512(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                        uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowOn<avx512::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_AVX512(uint8_t* out, uint32_t position, const uint8_t* src,
                                        const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                        uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<avx512::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace hueh

#endif
