// The 128-bit kernel, whole, for row_sse2.cpp and row_sse41.cpp: its steps,
// whole-number hue and sector in 16-bit lanes, eight pixels a vector (taken
// from and given back as 32-bit words), and p and the one of q or t a pixel
// needs in doubles, two a vector; and its moves, packed 3-byte rows by
// shuffles (SSSE3) and short passes by byte inserts (SSE4.1). hue_exact.h
// derives the formulation and says what the exhaustive check proves; each
// step names the part it computes. Compiled into each file's namespace
// HUEH_ISA (defined before the include), as lanes128::Kernel. With SSE4.1 the
// selects, wraps and packs take one instruction each. The AVX2 kernel
// takes its integer steps for its passes of eight pixels, and its moves.
#ifndef HUEH_PIXEL_ROW_SSE_H
#define HUEH_PIXEL_ROW_SSE_H

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <cstring>
#include <type_traits>

#include "hue_exact.h"
#include "lane_walk.h"

namespace hueh {
namespace HUEH_ISA {
namespace {
namespace lanes128 {

__m128i Set16(int x) { return _mm_set1_epi16(static_cast<int16_t>(x)); }

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
#if defined(__SSE4_1__)
  return _mm_blendv_epi8(no, yes, mask);
#else
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
#endif
}

// x mod 360 for x in [0, 720).
__m128i WrapOnce(__m128i x) {
#if defined(__SSE4_1__)
  return _mm_min_epu16(x, _mm_sub_epi16(x, Set16(360)));
#else
  return _mm_sub_epi16(x, _mm_and_si128(_mm_cmpgt_epi16(x, Set16(359)), Set16(360)));
#endif
}

// 32-bit lanes of whole numbers 0..255 (or 0..65535 with SSE4.1) as 16-bit.
__m128i Pack(__m128i low, __m128i high) {
#if defined(__SSE4_1__)
  return _mm_packus_epi32(low, high);
#else
  return _mm_packs_epi32(low, high);
#endif
}

// Lanes 2q, 2q + 1 of eight, from their 32-bit halves, as doubles. (The
// AVX2 file takes only the integer steps and leaves these two unused.)
[[maybe_unused]] __m128d Pair(__m128i low, __m128i high, int q) {
  switch (q) {
    case 0: return _mm_cvtepi32_pd(low);
    case 1: return _mm_cvtepi32_pd(_mm_unpackhi_epi64(low, low));
    case 2: return _mm_cvtepi32_pd(high);
    default: return _mm_cvtepi32_pd(_mm_unpackhi_epi64(high, high));
  }
}
[[maybe_unused]] __m128i FromPairs(const __m128i* q) {
  return _mm_packs_epi32(_mm_unpacklo_epi64(q[0], q[1]), _mm_unpacklo_epi64(q[2], q[3]));
}

// Groups of eight lanes, each step written for all of them in turn: the
// conversions and divisions of one overlap the others'. The whole-number
// values, which the AVX2 kernel's passes of eight pixels share, and the
// doubles.
template <uint32_t kPixels>
struct Integers {
  static constexpr int kGroups = kPixels / 8;
  Integers(const PassIn<kPixels>& in, PassOut<kPixels>& out) : in(in), out(out) {}
  const PassIn<kPixels>& in;
  PassOut<kPixels>& out;
  __m128i s[kGroups], v[kGroups], delta[kGroups], red[kGroups], green[kGroups], kd[kGroups], w[kGroups];
  __m128i whole[kGroups], h[kGroups];
};
template <uint32_t kPixels>
struct State : Integers<kPixels> {
  using Integers<kPixels>::Integers;
  __m128d vd[kPixels / 2], a[kPixels / 2];  // two lanes each
  __m128i p[kPixels / 2], x[kPixels / 2];
};

// max, delta = max - min, the max channel (red first, then green), its k
// + delta and the slider's w (hue_exact.h).
template <uint32_t kPixels>
__attribute__((always_inline)) inline void Channels(Integers<kPixels>& s) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(s.in.bgr + 8 * j));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(s.in.bgr + 8 * j + 4));
    const __m128i b = Pack(_mm_and_si128(low, byte), _mm_and_si128(high, byte));
    const __m128i g = Pack(_mm_and_si128(_mm_srli_epi32(low, 8), byte), _mm_and_si128(_mm_srli_epi32(high, 8), byte));
    const __m128i r = Pack(_mm_srli_epi32(low, 16), _mm_srli_epi32(high, 16));
    s.s[j] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.in.s + 8 * j)), _mm_setzero_si128());
    s.v[j] = _mm_max_epi16(_mm_max_epi16(r, g), b);
    s.delta[j] = _mm_sub_epi16(s.v[j], _mm_min_epi16(_mm_min_epi16(r, g), b));
    s.red[j] = _mm_cmpeq_epi16(r, s.v[j]);
    s.green[j] = _mm_cmpeq_epi16(g, s.v[j]);
    const __m128i k = Select(s.green[j], _mm_sub_epi16(b, r), _mm_sub_epi16(r, g));
    s.kd[j] = _mm_add_epi16(Select(s.red[j], _mm_sub_epi16(g, b), k), s.delta[j]);
    // w = 104 s, or for a red max 255 * floor(104 s / 255) (s * 26729 >> 16).
    const __m128i whole_part = _mm_mulhi_epu16(s.s[j], Set16(26729));
    s.w[j] = Select(s.red[j], _mm_mullo_epi16(whole_part, Set16(255)),
                    _mm_mullo_epi16(s.s[j], Set16(exact::kSliderFraction)));
  }
}

// floor(n / (255 * delta)), n = 15300 * (k + delta) + delta * w, by one
// float division of 32-bit lanes made by pmaddwd.
template <uint32_t kPixels>
__attribute__((always_inline)) inline void HueQuotient(Integers<kPixels>& s) {
  const __m128i step = Set16(exact::kHueStep), by255 = _mm_set1_epi32(255 << 16);
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i low = _mm_unpacklo_epi16(s.kd[j], s.delta[j]), high = _mm_unpackhi_epi16(s.kd[j], s.delta[j]);
    const __m128 q_low = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(low, _mm_unpacklo_epi16(step, s.w[j]))),
                                    _mm_cvtepi32_ps(_mm_madd_epi16(low, by255)));
    const __m128 q_high = _mm_div_ps(_mm_cvtepi32_ps(_mm_madd_epi16(high, _mm_unpackhi_epi16(step, s.w[j]))),
                                     _mm_cvtepi32_ps(_mm_madd_epi16(high, by255)));
    s.whole[j] = _mm_packs_epi32(_mm_cvttps_epi32(q_low), _mm_cvttps_epi32(q_high));
  }
}

// a = delta / v, the plain function's sat / 255.0, while the hue's
// division runs.
template <uint32_t kPixels>
__attribute__((always_inline)) inline void Saturation(State<kPixels>& s) {
  const __m128i zero = _mm_setzero_si128();
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i v_low = _mm_unpacklo_epi16(s.v[j], zero), v_high = _mm_unpackhi_epi16(s.v[j], zero);
    const __m128i d_low = _mm_unpacklo_epi16(s.delta[j], zero), d_high = _mm_unpackhi_epi16(s.delta[j], zero);
    _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
      s.vd[4 * j + q] = Pair(v_low, v_high, q);
      s.a[4 * j + q] = _mm_div_pd(Pair(d_low, d_high, q), s.vd[4 * j + q]);
    }
  }
}

// H = (base + 300 + s + whole) mod 360, base 0, 120, 240 by max channel;
// the sum lies in [300, 1020), so two wraps take it below 360.
template <uint32_t kPixels>
__attribute__((always_inline)) inline void Hue(Integers<kPixels>& s) {
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i base = Select(s.red[j], Set16(300), Select(s.green[j], Set16(420), Set16(540)));
    s.h[j] = WrapOnce(WrapOnce(_mm_add_epi16(_mm_add_epi16(base, s.s[j]), s.whole[j])));
  }
}

// i = H / 60 as (H * 1093) >> 16; g = |H / 60.0 - (i | 1)|, H / 60.0 by a
// division (without FMA, which these kernels may not assume, nothing cheaper
// is exact); then p = (1 - a) * v and (1 - a * g) * v, truncated.
template <uint32_t kPixels>
__attribute__((always_inline)) inline void Corners(State<kPixels>& s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128d one = _mm_set1_pd(1.0), sign = _mm_set1_pd(-0.0);
  const __m128d c60 = _mm_set1_pd(60.0);
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i odd = _mm_or_si128(_mm_mulhi_epu16(s.h[j], Set16(1093)), Set16(1));
    const __m128i h_low = _mm_unpacklo_epi16(s.h[j], zero), h_high = _mm_unpackhi_epi16(s.h[j], zero);
    const __m128i o_low = _mm_unpacklo_epi16(odd, zero), o_high = _mm_unpackhi_epi16(odd, zero);
    _Pragma("GCC unroll 4") for (int q = 0; q < 4; ++q) {
      const int n = 4 * j + q;
      const __m128d sector = _mm_div_pd(Pair(h_low, h_high, q), c60);
      const __m128d g = _mm_andnot_pd(sign, _mm_sub_pd(sector, Pair(o_low, o_high, q)));
      s.p[n] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, s.a[n]), s.vd[n]));
      s.x[n] = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(s.a[n], g)), s.vd[n]));
    }
  }
}

// By sector, b g r: 0 p x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v.
template <uint32_t kPixels>
__attribute__((always_inline)) inline void Place(State<kPixels>& s) {
  _Pragma("GCC unroll 8") for (int j = 0; j < Integers<kPixels>::kGroups; ++j) {
    const __m128i p = FromPairs(s.p + 4 * j), x = FromPairs(s.x + 4 * j), v = s.v[j], h = s.h[j];
    const __m128i c1 = _mm_cmpgt_epi16(h, Set16(59)), c2 = _mm_cmpgt_epi16(h, Set16(119));
    const __m128i c3 = _mm_cmpgt_epi16(h, Set16(179)), c4 = _mm_cmpgt_epi16(h, Set16(239));
    const __m128i c5 = _mm_cmpgt_epi16(h, Set16(299));
    const __m128i b = Select(c5, x, Select(c3, v, Select(c2, x, p)));
    const __m128i g = Select(c4, p, Select(c3, x, Select(c1, v, x)));
    const __m128i r = Select(c5, v, Select(c4, x, Select(c2, p, Select(c1, x, v))));
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.bgr + 8 * j), _mm_unpacklo_epi16(bg, r));
    _mm_store_si128(reinterpret_cast<__m128i*>(s.out.bgr + 8 * j + 4), _mm_unpackhi_epi16(bg, r));
  }
}

// The moves of a pass in 128-bit vectors. Every row the kernel loads whole
// is stored whole, built in registers: a vector load of bytes stored one by
// one waits until those stores have left the store queue, after everything
// before them, the pass before included.
// The middle passes stay on the walk itself: on a copy SSE2's merge loses a
// quarter.
struct Moves : PlainMoves {
#if defined(__SSSE3__)
  // Four packed 3-byte pixels (12 bytes) into four words.
  __attribute__((always_inline)) static void PutPacked(uint32_t* bgr, const uint8_t* p) {
    int last;
    std::memcpy(&last, p + 8, 4);
    const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_cvtsi32_si128(last));
    const __m128i words = _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgr), words);
  }
  // Four words as four packed 3-byte pixels.
  __attribute__((always_inline)) static void GetPacked(uint8_t* p, const uint32_t* bgr) {
    const __m128i packed = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
                                            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(p + 8, &last, 4);
  }

  template <int kStride, class In>
  __attribute__((always_inline)) static void Gather(In& in, uint32_t first, uint32_t last, const uint8_t* p,
                                                    ptrdiff_t stride) {
    if constexpr (kStride == 3) {
      for (uint32_t k = first; k < last; k += 4) PutPacked(in.bgr + k, p + 3 * (k - first));
    } else {
      PlainMoves::Gather<kStride>(in, first, last, p, stride);
    }
  }

  template <int kStride, class Rows, class Slot>
  __attribute__((always_inline)) static void Scatter(Rows& rows, const Slot& slot, uint32_t first, uint32_t last,
                                                     ptrdiff_t stride) {
    if constexpr (kStride == 3 && std::is_same_v<Rows, BlendRows>) {
      if (!slot.any_skip) {
        for (uint32_t k = first; k < last; k += 4) GetPacked(rows.put + 3 * (k - first), slot.out.bgr + k);
        rows.put += 3 * (last - first);
        return;
      }
    }
    rows.WriteBack(slot, first, last, stride);
  }
#endif

  // Four pixels from p, `stride` bytes apart, as a vector of words, the
  // pointer left at the next; it stops at the last pixel of a short pass,
  // so that the lanes past `valid` load it again and no load depends on a
  // branch (one add a lane, where a clamped index would be a multiply).
  __attribute__((always_inline)) static __m128i LoadFour(const uint8_t*& p, ptrdiff_t stride, uint32_t k,
                                                         uint32_t valid) {
#if defined(__SSE4_1__)
    // Bytes 0-1 and 2 of each pixel straight into its lane.
    __m128i loaded = _mm_setzero_si128();
    ForEachIndex<4>([&](auto lane) {
      constexpr uint32_t j = decltype(lane)::value;
      uint16_t bg;
      std::memcpy(&bg, p, 2);
      loaded = _mm_insert_epi8(_mm_insert_epi16(loaded, bg, 2 * j), p[2], 4 * j + 2);
      p += k + j + 1 < valid ? stride : 0;
    });
    return loaded;
#else
    uint32_t w[4];
    _Pragma("GCC unroll 4") for (uint32_t j = 0; j < 4; ++j) {
      w[j] = LoadBgr(p);
      p += k + j + 1 < valid ? stride : 0;
    }
    return _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w[0])), _mm_cvtsi32_si128(static_cast<int>(w[1]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w[2])), _mm_cvtsi32_si128(static_cast<int>(w[3]))));
#endif
  }

  // PlainMoves::GatherShort's lanes, four a vector, and its skip bytes.
  template <uint32_t kPixels>
  __attribute__((always_inline)) static uint32_t ShortLanes(__m128i (&lanes)[kPixels / 4], uint8_t* skip,
                                                            const uint8_t* p, ptrdiff_t stride, uint32_t valid) {
    const __m128i low = _mm_set1_epi32(0xFFFF), colour = _mm_set1_epi32(0x800000), one = _mm_set1_epi8(1);
    const __m128i limit = _mm_set1_epi32(static_cast<int>(valid));
    uint32_t greys = 0;
    _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
      const __m128i loaded = LoadFour(p, stride, k, valid);
      const __m128i pad = _mm_cmpgt_epi32(limit, _mm_setr_epi32(static_cast<int>(k), static_cast<int>(k + 1),
                                                                 static_cast<int>(k + 2), static_cast<int>(k + 3)));
      const __m128i words = _mm_and_si128(loaded, pad);  // pad: lanes before valid
      const __m128i grey = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(words, _mm_srli_epi32(words, 8)), low),
                                           _mm_setzero_si128());
      lanes[k / 4] = _mm_xor_si128(words, _mm_and_si128(grey, colour));
      const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(grey, grey), grey);
      const int skips = _mm_cvtsi128_si32(_mm_and_si128(bytes, one));
      std::memcpy(skip + k, &skips, 4);
      greys |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(grey, pad)))) << k;
    }
    return greys;
  }

  template <uint32_t kPixels>
  __attribute__((always_inline)) static uint32_t GatherShort(uint32_t* bgr, uint8_t* skip, const uint8_t* p,
                                                             ptrdiff_t stride, uint32_t valid) {
    __m128i lanes[kPixels / 4];
    const uint32_t greys = ShortLanes<kPixels>(lanes, skip, p, stride, valid);
    _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
      _mm_store_si128(reinterpret_cast<__m128i*>(bgr + k), lanes[k / 4]);
    }
    return greys;
  }

  template <uint32_t kPixels>
  __attribute__((always_inline)) static void ShortSlider(uint8_t* to, const uint8_t* from, ptrdiff_t step,
                                                         uint32_t skips, uint32_t valid) {
#if defined(__SSE4_1__)
    if constexpr (kPixels <= 16) {
      // Into a vector, which the kernel's load takes from the store queue.
      __m128i bytes = _mm_setzero_si128();
      ForEachIndex<kPixels>([&](auto lane) {
        constexpr uint32_t k = decltype(lane)::value;
        bytes = _mm_insert_epi8(bytes, *(skips >> k & 1 ? &kNoSlider : from), k);
        from += k + 1 < valid ? step : 0;
      });
      _mm_store_si128(reinterpret_cast<__m128i*>(to), bytes);
      return;
    }
#endif
    uint8_t s[kPixels];
    PlainMoves::ShortSlider<kPixels>(s, from, step, skips, valid);
    PutBytes(to, s);
  }

  template <uint32_t kPixels, class Rows, class Slot>
  __attribute__((always_inline)) static void ScatterShort(Rows& rows, const Slot& slot, uint32_t valid,
                                                          ptrdiff_t stride) {
#if defined(__SSE4_1__)
    if constexpr (std::is_same_v<Rows, BlendRows>) {
      if (!slot.any_skip) {
        // Bytes 0-1 and 2 of each lane straight to its pixel.
        uint8_t* p = rows.put;
        _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
          const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(slot.out.bgr + k));
          ForEachIndex<4>([&](auto lane) {
            constexpr uint32_t j = decltype(lane)::value;
            if (valid == kPixels || k + j < valid) {
              const uint16_t bg = static_cast<uint16_t>(_mm_extract_epi16(words, 2 * j));
              std::memcpy(p, &bg, 2);
              p[2] = static_cast<uint8_t>(_mm_extract_epi8(words, 4 * j + 2));
              p += stride;
            }
          });
        }
        rows.put += static_cast<ptrdiff_t>(valid) * stride;
        return;
      }
    } else {
      if (!slot.any_skip && rows.alpha_step == 1) {
        // Four pixels of packed output with their alpha bytes a vector, the
        // lanes of a last part group one at a time.
        uint8_t* p = rows.put;
        const uint8_t* alpha = rows.alpha;
        _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
          if (valid == kPixels || k + 4 <= valid) {
            int four;
            std::memcpy(&four, alpha + k, 4);
            const __m128i words = _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(slot.out.bgr + k)),
                                               _mm_slli_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)), 24));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * k), words);
          }
        }
        for (uint32_t k = valid == kPixels ? kPixels : valid / 4 * 4; k < valid; ++k) {
          const uint32_t word = slot.out.bgr[k] | uint32_t{alpha[k]} << 24;
          std::memcpy(p + 4 * k, &word, 4);
        }
        rows.put += 4 * valid;
        rows.alpha += valid;
        return;
      }
    }
#endif
    rows.WriteBack(slot, 0, valid, stride);
  }

  // Bytes assembled in registers, stored in pieces of the kernels' loads.
  template <uint32_t kPixels>
  __attribute__((always_inline)) static void PutBytes(uint8_t* to, const uint8_t (&bytes)[kPixels]) {
    constexpr uint32_t kPiece = kPixels < 8 ? kPixels : 8;
    uint64_t pieces[kPixels / kPiece];
    for (uint32_t j = 0; j < kPixels / kPiece; ++j) {
      uint64_t piece = 0;
      for (uint32_t k = 0; k < kPiece; ++k) piece |= uint64_t{bytes[kPiece * j + k]} << 8 * k;
      pieces[j] = piece;
    }
    uint32_t j = 0;
#if defined(__x86_64__)
    for (; 2 * j + 1 < kPixels / kPiece; j += 2) {
      _mm_store_si128(reinterpret_cast<__m128i*>(to + kPiece * j),
                      _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(pieces[j])),
                                         _mm_cvtsi64_si128(static_cast<long long>(pieces[j + 1]))));
    }
#endif
    for (; j < kPixels / kPiece; ++j) std::memcpy(to + kPiece * j, &pieces[j], kPiece);
  }
};

struct Kernel : Moves {
  // One group a pass on 32-bit x86, whose eight vector registers two
  // groups' values outgrow.
#if defined(__i386__)
  static constexpr uint32_t kPass = 8, kGroup = 8;
#else
  static constexpr uint32_t kPass = 16, kGroup = 8;
#endif
  template <uint32_t kPixels>
  using State = lanes128::State<kPixels>;
  template <uint32_t kPixels>
  static constexpr int kSteps = 6;
  template <int k, uint32_t kPixels>
  __attribute__((always_inline)) static void Step(State<kPixels>& s) {
    if constexpr (k == 0) {
      Channels(s);
    } else if constexpr (k == 1) {
      HueQuotient(s);
    } else if constexpr (k == 2) {
      Saturation(s);
    } else if constexpr (k == 3) {
      Hue(s);
    } else if constexpr (k == 4) {
      Corners(s);
    } else {
      Place(s);
    }
  }
  // A lone pixel in scalar registers costs less than any pass.
  __attribute__((always_inline)) static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s) {
    return exact::TurnBytes(static_cast<int32_t>(b), static_cast<int32_t>(g), static_cast<int32_t>(r), s);
  }
};

}  // namespace lanes128
}  // namespace
}  // namespace HUEH_ISA
}  // namespace hueh

#endif
