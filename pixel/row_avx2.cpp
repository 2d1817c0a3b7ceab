// The hue rotation in AVX2 and FMA: eight pixels a pass in the 32-bit lanes
// of one 256-bit vector, hue_exact.h's formulation lane for lane. A pass,
// top to bottom:
//   load     the colour row in whole vectors: 4-byte pixels in one load
//            inside the run, the run's last eight in two 16-byte halves
//            that end with its last pixel's byte 2; packed 3-byte pixels in
//            two halves of exactly their 24 bytes; a run's last pass of
//            fewer pixels, and other strides, a pixel at a time;
//   channels b, g, r by byte shuffles (blue of words by vpand); the colour
//            lanes (not grey, inside the run) as a mask;
//   slider   in whole vectors (strides 1, 3, 4: from the pass's first
//            byte to its last) when every lane is colour, else a byte for
//            each colour lane, so that a grey's slider byte is never read;
//            merge's alpha bytes the same way, for every lane;
//   hue      n and 255 * delta by two vpmaddwd, one float division; for
//            two full passes of 3-byte rows (4-byte merge too, in 64-bit
//            code) the steps before and after in 16-bit words, sixteen
//            lanes an operation;
//   doubles  a = delta / v by two double divisions, p and x in the plain
//            function's order, four lanes a vector, whole numbers taken in
//            and out under the exponent bits of 2^52 (no conversions);
//   place    p, x and v by one byte shuffle whose control the sector picks;
//   store    blend: bytes 0-2 of the colour lanes alone, two and one bytes
//            a pixel from the words stored to memory (byte 3 of 4-byte
//            pixels never; packed 3-byte passes of colour alone in 16 and 8
//            bytes at once), in runs of 64 pixels or more of 4-byte and
//            other pixels two passes after their words were stored; merge:
//            packed words with alpha, the run's last pass by a dword-masked
//            store.
// Whole-vector loads of 4-byte pixels read their fourth bytes too, between
// bytes the run reads. A grey lane comes out of the arithmetic as itself (a
// = 0 makes p and x equal v), which merge stores as it is.
// Passes run two stages deep (TwoStages), full ones two at a time: the
// fronts (load to divisions) of two passes come before the backs (doubles
// to store) of the two before. A run's last pass, where AVX2 has no byte
// masks, gathers its pixels a word at a time and writes back its colour
// lanes a pixel at a time (merge: dword-masked), in place, with no copy.
// Built with -mavx2 -mfma and without contraction.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hue_exact.h"
#include "pixel_bytes.h"
#include "row_entry.h"
#include "stack_realign.h"

namespace hueh {
namespace avx2 {
namespace {

constexpr uint32_t kLanes = 8;
constexpr uint32_t kAllLanes = 0xFF;

#define HUEH_INLINE __attribute__((always_inline)) inline

__m256i Set32(int x) { return _mm256_set1_epi32(x); }
// Two 16-byte loads as the low and high halves of one vector.
HUEH_INLINE __m256i LoadHalves(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}
HUEH_INLINE __m256i Shuffle(__m256i x, const uint8_t (&control)[32]) {
  return _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(control)));
}
uint32_t FirstLanes(uint32_t n) { return (1u << n) - 1; }
// `yes` in the lanes of `mask` (all ones or zeros), else `no`. GCC turns a
// byte blend whose mask comes from a 32-bit compare into a byte compare and
// the blend; the asm keeps the one instruction.
HUEH_INLINE __m256i Select(__m256i mask, __m256i yes, __m256i no) {
  __m256i out;
  __asm__("vpblendvb %3, %2, %1, %0" : "=x"(out) : "x"(no), "x"(yes), "x"(mask));
  return out;
}

// Byte shuffles, made at compile time. 0x80 clears a byte.
struct Tables {
  alignas(32) uint8_t channel4[3][32];  // byte c of each word to byte 0 of its lane
  // Byte c of packed 3-byte pixels to byte 0 of each lane: pixels 0-3 from
  // bytes 0-11 of the low half, 4-7 from bytes 4-15 of the high one (loaded
  // from byte 8).
  alignas(32) uint8_t channel3[3][32];
  // 4-byte pixels 4-7 loaded from byte 15 (bytes 1-15 of the high half) to
  // words, pixels 0-3 as they are.
  alignas(32) uint8_t words4_end[32];
  // Bytes 0-2 of each word packed into bytes 0-11 of its half.
  alignas(32) uint8_t pack3[32];
  // A row of bytes `step` apart (3 or 4) to byte 0 of each lane: bytes 0,
  // step, 2 step, 3 step of the low half, and of the high half loaded from
  // byte 7 step - 15, bytes 15 - 3 step, ..., 15.
  alignas(32) uint8_t bytes3[32], bytes4[32];
  // Byte c of each pixel of two passes to words (PairChannels): of the
  // first pass to words 0-3 of each half, of the second to words 4-7; for
  // 4-byte and packed 3-byte pixels (loaded as for channel3).
  alignas(32) uint8_t words4[2][3][32], words3[2][3][32];
};
constexpr Tables MakeTables() {
  Tables t{};
  for (int j = 0; j < 32; ++j) {
    const int half = j / 16, lane = j % 16 / 4, byte = j % 4;
    for (int c = 0; c < 3; ++c) {
      t.channel4[c][j] = static_cast<uint8_t>(byte == 0 ? 4 * lane + c : 0x80);
      t.channel3[c][j] = static_cast<uint8_t>(byte == 0 ? 4 * half + 3 * lane + c : 0x80);
    }
    t.words4_end[j] = static_cast<uint8_t>(half == 0 ? j : byte == 3 ? 0x80 : 4 * lane + byte + 1);
    const int packed = j % 16;
    t.pack3[j] = static_cast<uint8_t>(packed < 12 ? 4 * (packed / 3) + packed % 3 : 0x80);
    t.bytes3[j] = static_cast<uint8_t>(byte != 0 ? 0x80 : half == 0 ? 3 * lane : 15 - 3 * (3 - lane));
    t.bytes4[j] = static_cast<uint8_t>(byte != 0 ? 0x80 : half == 0 ? 4 * lane : 15 - 4 * (3 - lane));
    const int word = j % 16 / 2;
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < 3; ++c) {
        const bool here = j % 2 == 0 && word / 4 == pass;
        t.words4[pass][c][j] = static_cast<uint8_t>(here ? 4 * (word % 4) + c : 0x80);
        t.words3[pass][c][j] = static_cast<uint8_t>(here ? 4 * half + 3 * (word % 4) + c : 0x80);
      }
    }
  }
  return t;
}
alignas(32) constexpr Tables kTables = MakeTables();

// Eight words from a pixel at a time: lane k from pixel k, lanes from n on
// repeating pixel n - 1 (the pointer stops there), which the lane mask
// leaves out. Bytes 0-2 of each pixel alone are read.
HUEH_INLINE __m256i GatherWords(const uint8_t* p, ptrdiff_t step, uint32_t n) {
  uint32_t w[kLanes];
  _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kLanes; ++k) {
    w[k] = LoadBgr(p);
    p += k + 1 < n ? step : 0;
  }
  const auto four = [](const uint32_t* x) {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(x[0]));
    v = _mm_insert_epi32(v, static_cast<int>(x[1]), 1);
    v = _mm_insert_epi32(v, static_cast<int>(x[2]), 2);
    return _mm_insert_epi32(v, static_cast<int>(x[3]), 3);
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(four(w)), four(w + 4), 1);
}

// The colour row: kStride 4 or 3 bytes a pixel in vectors, or 0 for any
// other stride, a pixel at a time.
template <int kStride>
struct ColourRow {
  // Bytes of `n` pixels (1 to 8): packed 3-byte pixels in two halves for n =
  // 8 (see Channel), else words b | g << 8 | r << 16 with byte 3 of no use.
  // `whole`: the 32 bytes from p lie inside the run (4-byte pixels).
  HUEH_INLINE static __m256i Load(const uint8_t* p, ptrdiff_t step, uint32_t n, bool whole) {
    if constexpr (kStride == 4) {
      if (n == kLanes) {
        if (whole) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return Shuffle(LoadHalves(p, p + 15), kTables.words4_end);
      }
    } else if constexpr (kStride == 3) {
      if (n == kLanes) return LoadHalves(p, p + 8);
    }
    return GatherWords(p, step, n);
  }
  // Channel c (0 blue, 1 green, 2 red) of each lane, from Load's bytes.
  template <int c>
  HUEH_INLINE static __m256i Channel(__m256i raw, uint32_t n) {
    if (kStride == 3 && n == kLanes) return Shuffle(raw, kTables.channel3[c]);
    if (c == 0) return _mm256_and_si256(raw, Set32(0xFF));
    return Shuffle(raw, kTables.channel4[c]);
  }
  // Channel c of two full passes' lanes as words (PairChannels), from Load's
  // bytes of each.
  template <int c>
  HUEH_INLINE static __m256i PairChannel(__m256i first, __m256i second) {
    const auto& words = kStride == 3 ? kTables.words3 : kTables.words4;
    return _mm256_or_si256(Shuffle(first, words[0][c]), Shuffle(second, words[1][c]));
  }
  // Blend's write-back of a pass of packed 3-byte pixels, all colour: each
  // half's 12 bytes, then the high half's moved up against the low, in 16
  // and 8 bytes.
  HUEH_INLINE static void StorePacked(uint8_t* p, __m256i placed) {
    const __m256i packed =
        _mm256_permutevar8x32_epi32(Shuffle(placed, kTables.pack3), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(packed, 1));
  }
};

// Blend's write-back a pixel at a time, bytes 0-2 of the colour lanes
// alone, from turned words in memory.
HUEH_INLINE void StoreLanes(uint8_t* p, ptrdiff_t stride, const uint32_t* words, uint32_t colour) {
  if (colour == kAllLanes) {
    _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kLanes; ++k) StoreBgr(p + stride * k, words[k]);
  } else {
    for (uint32_t bits = colour; bits != 0; bits &= bits - 1) {
      const int k = __builtin_ctz(bits);
      StoreBgr(p + stride * k, words[k]);
    }
  }
}
// A pass's turned words stored to memory, to be read back as words, not
// taken from the vector (by extracts, 5 to 13 % slower).
HUEH_INLINE void StoreWords(uint32_t (&words)[kLanes], __m256i placed) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), placed);
  __asm__("" : "+m"(words));
}
// Written back at once, for short runs and 3-byte pixels.
HUEH_INLINE void WriteBack(uint8_t* p, ptrdiff_t stride, __m256i placed, uint32_t colour) {
  alignas(32) uint32_t words[kLanes];
  StoreWords(words, placed);
  StoreLanes(p, stride, words, colour);
}

// A row of bytes read one a lane (slider, alpha) into byte 0 of each lane,
// only for the lanes in `lanes`, the others 0. All eight: whole vectors for
// steps of 1, 3 and 4 that read from the first byte to the last; one byte
// broadcast for 0; else a byte at a time.
HUEH_INLINE __m256i ReadBytes(const uint8_t* p, ptrdiff_t step, uint32_t lanes) {
  if (lanes == kAllLanes) {
    if (step == 1) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    if (step == 4) return Shuffle(LoadHalves(p, p + 13), kTables.bytes4);
    if (step == 3) return Shuffle(LoadHalves(p, p + 6), kTables.bytes3);
  }
  if (step == 0) return lanes != 0 ? Set32(*p) : _mm256_setzero_si256();
  uint32_t low = 0, high = 0;
  for (uint32_t bits = lanes; bits != 0; bits &= bits - 1) {
    const int k = __builtin_ctz(bits);
    const uint32_t byte = p[step * k];
    if (k < 4) {
      low |= byte << 8 * k;
    } else {
      high |= byte << 8 * (k - 4);
    }
  }
  return _mm256_cvtepu8_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(static_cast<int>(low)), static_cast<int>(high), 1));
}

// A pass's channels: max v, delta = v - min, the max channel (red first,
// then green) as masks, k + delta with k its formula's channel difference,
// and the colour lanes (v != min), bit k for lane k.
struct Channels {
  __m256i v, delta, kd, red, green;
  uint32_t colour;
};

template <class Row>
HUEH_INLINE Channels ChannelsOf(__m256i raw, uint32_t n) {
  const __m256i b = Row::template Channel<0>(raw, n), g = Row::template Channel<1>(raw, n),
                r = Row::template Channel<2>(raw, n);
  Channels c;
  c.v = _mm256_max_epu32(_mm256_max_epu32(r, g), b);
  const __m256i min = _mm256_min_epu32(_mm256_min_epu32(r, g), b);
  c.delta = _mm256_sub_epi32(c.v, min);
  c.colour = ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(c.v, min)))) & kAllLanes;
  c.red = _mm256_cmpeq_epi32(r, c.v);
  c.green = _mm256_cmpeq_epi32(g, c.v);
  __m256i k = Select(c.green, _mm256_sub_epi32(b, r), _mm256_sub_epi32(r, g));  // blue, green max
  k = Select(c.red, _mm256_sub_epi32(g, b), k);                           // red max
  c.kd = _mm256_add_epi32(k, c.delta);
  return c;
}

// A pass between its two stages: the front's hue H and saturation a = delta
// / v (the divisions, whose latency the back then finds done).
struct Ahead {
  __m256i v, h;
  __m256d vd[2], a[2];  // lanes 0-3, 4-7
};

// Lanes 0, 1, 4, 5 (half 0) or 2, 3, 6, 7 (half 1) of whole numbers below
// 2^31 as doubles, without the conversion unit: each under the exponent
// bits of 2^52, less 2^52. Every double of a pass is in this order.
HUEH_INLINE __m256d HalfAsDoubles(__m256i lanes, int half) {
  const __m256i exponent = Set32(0x43300000);
  const __m256i bits = half == 0 ? _mm256_unpacklo_epi32(lanes, exponent) : _mm256_unpackhi_epi32(lanes, exponent);
  return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_set1_pd(0x1p52));
}
// Values of 0 to 255 (as p and x are) truncated.
HUEH_INLINE __m256d Truncate(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
// Two halves of doubles 2^52 + y, y a whole number below 2^31, as eight
// lanes y in order: their low words, by one float shuffle.
HUEH_INLINE __m256i LowWords(__m256d half0, __m256d half1) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castpd_ps(half0), _mm256_castpd_ps(half1), 0x88));
}

// The front of a pass, from its channels and its slider bytes s (0 in grey
// lanes). Grey lanes divide by 1 instead of 0: 0 / 1, and a = 0.
HUEH_INLINE Ahead Front(const Channels& c, __m256i s) {
  const __m256i one = Set32(1);
  // w = 104 s, or for a red max 255 * floor(104 s / 255), as 255 * (s * 26729 >> 16).
  const __m256i w_red = _mm256_mullo_epi16(_mm256_mulhi_epu16(s, Set32(26729)), Set32(255));
  const __m256i w = Select(c.red, w_red, _mm256_mullo_epi16(s, Set32(exact::kSliderFraction)));
  // n = 15300 * (k + delta) + delta * w and 255 * delta, both by vpmaddwd on
  // the pair (k + delta, delta); H = (base + 300 + s + floor(n / (255 *
  // delta))) mod 360, base 0, 120, 240 by max channel.
  const __m256i pair = _mm256_or_si256(c.kd, _mm256_slli_epi32(c.delta, 16));
  const __m256i n = _mm256_madd_epi16(pair, _mm256_or_si256(Set32(exact::kHueStep), _mm256_slli_epi32(w, 16)));
  const __m256i by255 = _mm256_max_epi32(_mm256_madd_epi16(pair, Set32(255 << 16)), one);
  const __m256i whole = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(by255)));
  const __m256i base = Select(c.red, Set32(300), Select(c.green, Set32(420), Set32(540)));
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(base, s), whole);
  const __m256i once = _mm256_min_epu32(sum, _mm256_sub_epi32(sum, Set32(360)));
  Ahead ahead;
  ahead.v = c.v;
  ahead.h = _mm256_min_epu32(once, _mm256_sub_epi32(once, Set32(360)));
  // a = delta / v, the plain function's sat / 255.0.
  const __m256d least = _mm256_set1_pd(1.0);
  for (int half = 0; half < 2; ++half) {
    ahead.vd[half] = HalfAsDoubles(c.v, half);
    ahead.a[half] = _mm256_div_pd(HalfAsDoubles(c.delta, half), _mm256_max_pd(ahead.vd[half], least));
  }
  return ahead;
}

// Two full passes' channels in the 16-bit words of one vector, as Channels:
// the first pass's lanes in words 0-3 and 8-11, the second's in words 4-7
// and 12-15, so that a vector's low words of each half, unpacked, are the
// first pass's lanes in order, and its high words the second's.
struct PairChannels {
  __m256i v, delta, kd, red, green;
  uint32_t colour[2];
};

template <class Row>
HUEH_INLINE PairChannels PairChannelsOf(__m256i first, __m256i second) {
  const __m256i b = Row::template PairChannel<0>(first, second), g = Row::template PairChannel<1>(first, second),
                r = Row::template PairChannel<2>(first, second);
  PairChannels c;
  c.v = _mm256_max_epu16(_mm256_max_epu16(r, g), b);
  const __m256i min = _mm256_min_epu16(_mm256_min_epu16(r, g), b);
  c.delta = _mm256_sub_epi16(c.v, min);
  // Grey words to bytes 0-7 of each half, and their bits out, in pass order.
  const __m256i grey = _mm256_cmpeq_epi16(c.v, min);
  const uint32_t bits = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(grey, grey)));
  c.colour[0] = (bits & 0x0F) | (bits >> 12 & 0xF0);
  c.colour[1] = (bits >> 4 & 0x0F) | (bits >> 16 & 0xF0);
  c.red = _mm256_cmpeq_epi16(r, c.v);
  c.green = _mm256_cmpeq_epi16(g, c.v);
  __m256i k = Select(c.green, _mm256_sub_epi16(b, r), _mm256_sub_epi16(r, g));  // blue, green max
  k = Select(c.red, _mm256_sub_epi16(g, b), k);                           // red max
  c.kd = _mm256_add_epi16(k, c.delta);
  return c;
}

// Two full passes' slider bytes (0 in grey lanes) as words, in PairChannels'
// order: one load for a step of 1 when all sixteen are colour.
HUEH_INLINE __m256i PairBytes(const uint8_t* p, ptrdiff_t step, const uint32_t (&colour)[2]) {
  if (step == 1 && (colour[0] & colour[1]) == kAllLanes) {
    const __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_permute4x64_epi64(words, 0xD8);
  }
  return _mm256_packus_epi32(ReadBytes(p, step, colour[0]), ReadBytes(p + step * kLanes, step, colour[1]));
}

// Front for two full passes at once: the hue's whole-number steps in words,
// sixteen lanes an operation, then each pass's two vpmaddwd, its float
// division and its double divisions, as Front.
HUEH_INLINE void PairFront(const PairChannels& c, __m256i s, Ahead& first, Ahead& second) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w_red = _mm256_mullo_epi16(_mm256_mulhi_epu16(s, _mm256_set1_epi16(26729)), _mm256_set1_epi16(255));
  const __m256i w = Select(c.red, w_red, _mm256_mullo_epi16(s, _mm256_set1_epi16(exact::kSliderFraction)));
  const __m256i base =
      Select(c.red, _mm256_set1_epi16(300), Select(c.green, _mm256_set1_epi16(420), _mm256_set1_epi16(540)));
  const __m256i factors[2] = {_mm256_unpacklo_epi16(_mm256_set1_epi16(exact::kHueStep), w),
                              _mm256_unpackhi_epi16(_mm256_set1_epi16(exact::kHueStep), w)};
  const __m256i pairs[2] = {_mm256_unpacklo_epi16(c.kd, c.delta), _mm256_unpackhi_epi16(c.kd, c.delta)};
  __m256i whole[2];
  for (int k = 0; k < 2; ++k) {
    const __m256i n = _mm256_madd_epi16(pairs[k], factors[k]);
    const __m256i by255 = _mm256_max_epi32(_mm256_madd_epi16(pairs[k], Set32(255 << 16)), Set32(1));
    whole[k] = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(by255)));
  }
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(base, s), _mm256_packus_epi32(whole[0], whole[1]));
  const __m256i once = _mm256_min_epu16(sum, _mm256_sub_epi16(sum, _mm256_set1_epi16(360)));
  const __m256i h = _mm256_min_epu16(once, _mm256_sub_epi16(once, _mm256_set1_epi16(360)));
  Ahead* const ahead[2] = {&first, &second};
  const __m256d least = _mm256_set1_pd(1.0);
  for (int k = 0; k < 2; ++k) {
    Ahead& a = *ahead[k];
    a.v = k == 0 ? _mm256_unpacklo_epi16(c.v, zero) : _mm256_unpackhi_epi16(c.v, zero);
    a.h = k == 0 ? _mm256_unpacklo_epi16(h, zero) : _mm256_unpackhi_epi16(h, zero);
    const __m256i delta = k == 0 ? _mm256_unpacklo_epi16(c.delta, zero) : _mm256_unpackhi_epi16(c.delta, zero);
    for (int half = 0; half < 2; ++half) {
      a.vd[half] = HalfAsDoubles(a.v, half);
      a.a[half] = _mm256_div_pd(HalfAsDoubles(delta, half), _mm256_max_pd(a.vd[half], least));
    }
  }
}

// The back: the turned bytes b | g << 8 | r << 16 of each lane. i = H / 60
// as (H * 1093) >> 16; g = |H / 60.0 - (i | 1)|, H / 60.0 as H * hi + H * lo
// with 1/60 split in two doubles and one rounding in the FMA; p = (1 - a) *
// v and x = (1 - a * g) * v, truncated.
HUEH_INLINE __m256i Back(const Ahead& ahead) {
  const __m256i i = _mm256_mulhi_epu16(ahead.h, Set32(1093));
  // i | 1 as doubles: their high words (1.0, 3.0, 5.0) looked up by i, below
  // each a zero low word.
  const __m256i odd_high = _mm256_permutevar8x32_epi32(
      _mm256_setr_epi32(0x3FF00000, 0x3FF00000, 0x40080000, 0x40080000, 0x40140000, 0x40140000, 0, 0), i);
  const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0), hi60 = _mm256_set1_pd(0x1.1111111111111p-6),
                lo60 = _mm256_set1_pd(0x1.1111111111111p-62);
  // p | x << 8, made whole, as 2^52 + p + 256 x: exact, in one rounding.
  const __m256d big = _mm256_set1_pd(0x1p52), byte = _mm256_set1_pd(256.0);
  __m256d px[2];
  for (int half = 0; half < 2; ++half) {
    const __m256d v = ahead.vd[half], a = ahead.a[half], hd = HalfAsDoubles(ahead.h, half);
    const __m256d sector = _mm256_fmadd_pd(hd, hi60, _mm256_mul_pd(hd, lo60));
    const __m256i odd = half == 0 ? _mm256_unpacklo_epi32(_mm256_setzero_si256(), odd_high)
                                  : _mm256_unpackhi_epi32(_mm256_setzero_si256(), odd_high);
    const __m256d g = _mm256_andnot_pd(sign, _mm256_sub_pd(sector, _mm256_castsi256_pd(odd)));
    const __m256d p = _mm256_mul_pd(_mm256_sub_pd(one, a), v);
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(a, g)), v);
    px[half] = _mm256_fmadd_pd(Truncate(x), byte, _mm256_add_pd(Truncate(p), big));
  }
  // Bytes p, x, v of each word placed by sector, b g r: 0 p x v, 1 p v x,
  // 2 x v p, 3 v x p, 4 v p x, 5 x p v; byte 3 cleared.
  const __m256i pxv = _mm256_or_si256(LowWords(px[0], px[1]), _mm256_slli_epi32(ahead.v, 16));
  const __m256i by_sector = _mm256_setr_epi32(static_cast<int>(0x80020100), static_cast<int>(0x80010200),
                                              static_cast<int>(0x80000201), static_cast<int>(0x80000102),
                                              static_cast<int>(0x80010002), static_cast<int>(0x80020001), 0, 0);
  const __m256i lane_bytes = _mm256_setr_epi32(0, 0x04040404, 0x08080808, 0x0C0C0C0C, 0, 0x04040404, 0x08080808,
                                               0x0C0C0C0C);
  return _mm256_shuffle_epi8(pxv, _mm256_add_epi32(_mm256_permutevar8x32_epi32(by_sector, i), lane_bytes));
}

// Whether the next pass of the `left` pixels still to come may load its
// vector whole (4-byte pixels: its 32 bytes end inside the run), and the
// fewest pixels left for which every full pass may.
template <int kStride>
bool WholeVector(uint32_t left) {
  return kStride == 4 ? left > kLanes : left >= kLanes;
}
template <int kStride>
constexpr uint32_t kWholeFrom = kStride == 4 ? kLanes + 1 : kLanes;

// A row's passes, two stages deep: the next pass's front (loads, channels,
// slider, hue, divisions) comes before this one's back (doubles, placement,
// store), so that the scheduler finds them side by side. front(n, whole)
// takes the next n pixels (whole: see WholeVector); back(pass) writes a pass
// out. Full passes run in a loop of their own, with n and whole constants,
// then the last one or two. That loop takes two passes at a time, both
// fronts before both backs (5 to 7 % faster on x86-64, 6 to 11 % on 32-bit
// x86, spills and all); three stages, each pass's loads a pass further
// ahead, or three passes at a time, ran no faster. It is written out twice,
// the pairs in turn, so that no pass is copied from one pair to the next
// (GCC copied them through the stack: 153 to 158 instructions per 8 pixels
// against 129 to 132, and 4 to 10 % slower on x86-64, 6 to 14 % on 32-bit).
// pair(first, second), where given, makes the loop's two fronts in one, into
// the passes it is handed (a pair returned whole was copied the same way).
// Without it, each front initialises its pass: assigned into passes made
// before, as pair's are, 4-byte blend ran 12 % slower on a Zen 5.
template <int kStride, class FrontFn, class BackFn, class PairFn = std::nullptr_t>
HUEH_INLINE void TwoStages(uint32_t left, const FrontFn& front, const BackFn& back, const PairFn& pair = nullptr) {
  constexpr bool kPaired = !std::is_same_v<PairFn, std::nullptr_t>;
  using Pass = decltype(front(kLanes, true));
  const uint32_t first = left < kLanes ? left : kLanes;
  auto pass = front(first, WholeVector<kStride>(left));
  left -= first;
  if (left >= kWholeFrom<kStride>) {
    auto second = front(kLanes, true);
    left -= kLanes;
    for (; left >= kWholeFrom<kStride> + 3 * kLanes; left -= 4 * kLanes) {
      if constexpr (kPaired) {
        Pass next, after;
        pair(next, after);
        back(pass);
        back(second);
        pair(pass, second);
        back(next);
        back(after);
      } else {
        const auto next = front(kLanes, true), after = front(kLanes, true);
        back(pass);
        back(second);
        pass = front(kLanes, true);
        second = front(kLanes, true);
        back(next);
        back(after);
      }
    }
    for (; left >= kWholeFrom<kStride> + kLanes; left -= 2 * kLanes) {
      if constexpr (kPaired) {
        Pass next, after;
        pair(next, after);
        back(pass);
        back(second);
        pass = next;
        second = after;
      } else {
        const auto next = front(kLanes, true), after = front(kLanes, true);
        back(pass);
        back(second);
        pass = next;
        second = after;
      }
    }
    back(pass);
    pass = second;
  }
  for (; left >= kWholeFrom<kStride>; left -= kLanes) {
    const auto next = front(kLanes, true);
    back(pass);
    pass = next;
  }
  while (left > 0) {
    const uint32_t n = left < kLanes ? left : kLanes;
    const auto next = front(n, WholeVector<kStride>(left));
    left -= n;
    back(pass);
    pass = next;
  }
  back(pass);
}

// The fewest pixels for which blend holds its write-back: shorter runs,
// flushing held passes at their end, lost to writing back at once.
constexpr uint32_t kHeldFrom = 64;

// 32-bit code: merge's pair of 4-byte passes spills from 8 registers (0.99x), so each takes its own front.
#if defined(__i386__)
constexpr bool kPairedMerge4 = false;
#else
constexpr bool kPairedMerge4 = true;
#endif

// The passes the shared entry runs.
struct Kernel {
  template <int kStride>
  static void BlendLanes(uint8_t* dst, const uint8_t* slider, ptrdiff_t step, ptrdiff_t slider_step, uint32_t visits) {
    if (kStride != 3 && visits >= kHeldFrom) return BlendHeld<kStride>(dst, slider, step, slider_step, visits);
    Blend<kStride, false>(dst, slider, step, slider_step, visits);
  }
  // Out of line, so that short runs' code stays as it was without it.
  template <int kStride>
  __attribute__((noinline)) static void BlendHeld(uint8_t* dst, const uint8_t* slider, ptrdiff_t step,
                                                  ptrdiff_t slider_step, uint32_t visits) {
    Blend<kStride, true>(dst, slider, step, slider_step, visits);
  }

  template <int kStride, bool kHeld>
  HUEH_INLINE static void Blend(uint8_t* dst, const uint8_t* slider, ptrdiff_t step, ptrdiff_t slider_step,
                                uint32_t visits) {
    using Row = ColourRow<kStride>;
    const uint8_t* from = dst;
    struct Pass {
      Ahead ahead;
      uint32_t colour;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      const Channels c = ChannelsOf<Row>(Row::Load(from, step, n, whole), n);
      const uint32_t colour = c.colour & FirstLanes(n);
      from += step * n;
      const Pass pass{Front(c, ReadBytes(slider, slider_step, colour)), colour};
      slider += slider_step * n;
      return pass;
    };
    // 3-byte rows take two full passes' fronts at once, in words.
    const auto pair = [&](Pass& first, Pass& second) __attribute__((always_inline)) {
      const PairChannels c = PairChannelsOf<Row>(Row::Load(from, step, kLanes, true),
                                                 Row::Load(from + step * kLanes, step, kLanes, true));
      from += 2 * step * kLanes;
      PairFront(c, PairBytes(slider, slider_step, c.colour), first.ahead, second.ahead);
      slider += 2 * slider_step * kLanes;
      first.colour = c.colour[0];
      second.colour = c.colour[1];
    };
    const ptrdiff_t stride = kStride != 0 ? kStride : step;
    if constexpr (!kHeld) {
      const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
        if (pass.colour != 0) {
          const __m256i placed = Back(pass.ahead);
          if (kStride == 3 && pass.colour == kAllLanes) {
            Row::StorePacked(dst, placed);
          } else {
            WriteBack(dst, stride, placed, pass.colour);
          }
        }
        dst += step * kLanes;
      };
      if constexpr (kStride == 3) {
        TwoStages<kStride>(visits, front, back, pair);
      } else {
        TwoStages<kStride>(visits, front, back);
      }
    } else {
      // Long runs of 4-byte and other pixels hold each pass's words two passes
      // (two more fronts) before writing them back, so that the narrow
      // stores find their data long ready: on a Zen 3, 4-byte blend 1.13 to
      // 1.16x; holding three or four passes gained less.
      struct Held {
        alignas(32) uint32_t words[kLanes];
        uint32_t colour;
      };
      Held held[2];
      held[0].colour = held[1].colour = 0;
      uint32_t turn = 0;
      const ptrdiff_t span = step * kLanes;
      const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
        Held& slot = held[turn];
        turn ^= 1;
        if (slot.colour != 0) StoreLanes(dst - 2 * span, stride, slot.words, slot.colour);
        slot.colour = pass.colour;
        if (pass.colour != 0) StoreWords(slot.words, Back(pass.ahead));
        dst += span;
      };
      TwoStages<kStride>(visits, front, back);
      if (held[turn].colour != 0) StoreLanes(dst - 2 * span, stride, held[turn].words, held[turn].colour);
      if (held[turn ^ 1].colour != 0) StoreLanes(dst - span, stride, held[turn ^ 1].words, held[turn ^ 1].colour);
    }
  }

  template <int kStride>
  static void MergeLanes(uint8_t* out, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha, ptrdiff_t step,
                         ptrdiff_t slider_step, ptrdiff_t alpha_step, uint32_t visits) {
    using Row = ColourRow<kStride>;
    // The front's share here also: the pass's alpha bytes, in place.
    struct Pass {
      Ahead ahead;
      __m256i alpha;
      uint32_t n;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      const Channels c = ChannelsOf<Row>(Row::Load(src, step, n, whole), n);
      const uint32_t lanes = FirstLanes(n);
      Pass pass;
      pass.ahead = Front(c, ReadBytes(slider, slider_step, c.colour & lanes));
      pass.alpha = _mm256_slli_epi32(ReadBytes(alpha, alpha_step, lanes), 24);
      pass.n = n;
      src += step * n;
      slider += slider_step * n;
      alpha += alpha_step * n;
      return pass;
    };
    // 3-byte rows, and 4-byte ones in 64-bit code, take two full passes'
    // fronts at once, in words.
    const auto pair = [&](Pass& first, Pass& second) __attribute__((always_inline)) {
      const PairChannels c = PairChannelsOf<Row>(Row::Load(src, step, kLanes, true),
                                                 Row::Load(src + step * kLanes, step, kLanes, true));
      PairFront(c, PairBytes(slider, slider_step, c.colour), first.ahead, second.ahead);
      first.alpha = _mm256_slli_epi32(ReadBytes(alpha, alpha_step, kAllLanes), 24);
      second.alpha = _mm256_slli_epi32(ReadBytes(alpha + alpha_step * kLanes, alpha_step, kAllLanes), 24);
      first.n = second.n = kLanes;
      src += 2 * step * kLanes;
      slider += 2 * slider_step * kLanes;
      alpha += 2 * alpha_step * kLanes;
    };
    const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
      const __m256i words = _mm256_or_si256(Back(pass.ahead), pass.alpha);
      if (pass.n == kLanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
      } else {
        const __m256i lanes = _mm256_cmpgt_epi32(Set32(static_cast<int>(pass.n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, words);
      }
      out += 4 * kLanes;
    };
    if constexpr (kStride == 3 || (kStride == 4 && kPairedMerge4)) {
      TwoStages<kStride>(visits, front, back, pair);
    } else {
      TwoStages<kStride>(visits, front, back);
    }
  }
};

#undef HUEH_INLINE

}  // namespace
}  // namespace avx2

HUEH_REALIGN_STACK void BlendRow_AVX2(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                      uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  BlendRowOn<avx2::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

HUEH_REALIGN_STACK void MergeRow_AVX2(uint8_t* out, uint32_t position, const uint8_t* src,
                                      const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                      uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<avx2::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace hueh

#endif
