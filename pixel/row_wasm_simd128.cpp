// The hue rotation in WebAssembly SIMD128: eight pixels a pass, hue_exact.h's
// formulation lane for lane, whole numbers in 16-bit lanes and doubles two a
// vector, as in row_sse41.cpp. A pass, top to bottom:
//   load     the colour row as two planes, b | g << 8 and r, by one shuffle
//            each of two whole vectors (4-byte and packed 3-byte pixels
//            whose vectors end inside the run's bytes), else pixel by pixel
//            by lane loads (other strides, a run's last pass of fewer than
//            eight);
//   channels b, g, r; the colour lanes (max above min) as bits. A grey
//            lane comes out of the arithmetic as itself: it divides by
//            255 * max(delta, 1) and max(v, 1), and its a = 0 makes p and x
//            equal v;
//   slider   read only for the colour lanes, whole when all eight are;
//   hue      n and 255 * delta by i32x4.dot_i16x8, one float division a
//            half; a red max's floor(104 s / 255) as (y + 1 + (y >> 8)) >> 8
//            with y = 104 s (no 16-bit high multiply here), exact for every s;
//   doubles  a = delta / v by four double divisions; H / 60.0 as H * hi +
//            H * lo (no FMA: hi has 41 bits, so H * hi is exact, and the sum
//            rounds once to the quotient for every H in 0..359); p and x in
//            the plain function's order, truncated;
//   place    the sector's compares give i | 1 and place p, x and v, by bit
//            selects;
//   store    blend: bytes 0-2 of the colour pixels alone, by lane stores
//            (a grey lane's go to a sink, picked without a branch: a branch
//            a lane made 4-byte rows 3.9 times slower in Node), packed
//            3-byte rows of eight colour pixels by two stores;
//            merge: packed words with alpha.
// Whole-vector loads of 4-byte pixels read their fourth bytes too, between
// bytes the run reads; nothing past a run's last byte is read, which may be
// the last byte of the memory. Passes run two stages deep (TwoStages), as in
// row_avx512.cpp. Doubles are IEEE doubles rounded to nearest in every
// engine, with no state to put right.
// 4-byte blend rows run 3.6 ns a pixel in Node 20 and 3.1 in Chromium 156
// on an AMD Zen 5, 9.8 and 11 times the plain loops (wasm/bench/row_ratio.js).
// Built with -msimd128: a module that has it needs SIMD128 to load at all,
// so the kernel table lists it in such a build only.
#include "row.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "hue_exact.h"
#include "pixel_bytes.h"
#include "row_entry.h"
#include "row_passes.h"

namespace hueh {
namespace wasm_simd128 {
namespace {

constexpr uint32_t kLanes = 8;

v128_t Set16(int x) { return wasm_i16x8_splat(static_cast<int16_t>(x)); }
v128_t Zero() { return wasm_i32x4_const_splat(0); }
v128_t Select(v128_t mask, v128_t yes, v128_t no) { return wasm_v128_bitselect(yes, no, mask); }

// f(std::integral_constant<int, k>) for every k below kCount: a lane or a
// pair of lanes as a constant, for lane loads and stores and shuffles.
template <class F, int... k>
__attribute__((always_inline)) inline void ForEach(F&& f, std::integer_sequence<int, k...>) {
  (f(std::integral_constant<int, k>{}), ...);
}
template <int kCount, class F>
__attribute__((always_inline)) inline void ForEach(F&& f) {
  ForEach(f, std::make_integer_sequence<int, kCount>{});
}

// Read in place of a byte a lane must not read.
constexpr uint8_t kNone = 0;

// The colour row's two planes: b | g << 8 and r, in 16-bit lanes.
struct Raw {
  v128_t bg, r;
};

// Where byte c of pixel k of a pass lies in the two vectors of its load, the
// second loaded from byte kHighAt of the pass (shuffle indexes 16 to 31).
template <int kStride, int kHighAt>
constexpr int Byte(int k, int c) {
  return kStride * k + c < 16 ? kStride * k + c : 16 + kStride * k + c - kHighAt;
}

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
      raw.bg = wasm_v128_load16_lane(px, raw.bg, k);
      raw.r = wasm_v128_load8_lane(px + 2, raw.r, 2 * k);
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
  // The planes from the two vectors of a pass, the second loaded from byte
  // kHighAt; r's high byte, a copy of r, cleared.
  template <int kHighAt>
  __attribute__((always_inline)) static Raw Planes(v128_t low, v128_t high) {
    constexpr auto at = Byte<kStride, kHighAt>;
    const v128_t bg = wasm_i8x16_shuffle(low, high, at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 1),
                                         at(3, 0), at(3, 1), at(4, 0), at(4, 1), at(5, 0), at(5, 1), at(6, 0),
                                         at(6, 1), at(7, 0), at(7, 1));
    const v128_t r2 = wasm_i8x16_shuffle(low, high, at(0, 2), at(0, 2), at(1, 2), at(1, 2), at(2, 2), at(2, 2),
                                         at(3, 2), at(3, 2), at(4, 2), at(4, 2), at(5, 2), at(5, 2), at(6, 2),
                                         at(6, 2), at(7, 2), at(7, 2));
    return {bg, wasm_v128_and(r2, Set16(0xFF))};
  }
  // Bytes of `n` pixels. `whole`: the vectors end inside the run, so they
  // may be loaded whole (4-byte pixels: they read byte 3 too, between bytes
  // the run reads).
  __attribute__((always_inline)) static Raw Load(const uint8_t* p, ptrdiff_t step, uint32_t n, bool whole) {
    if constexpr (kStride == 4) {
      if (n != kLanes) return Insert(p, step, n);
      const v128_t low = wasm_v128_load(p);
      if (whole) return Planes<16>(low, wasm_v128_load(p + 16));
      // The last pass of a run: its last vector from byte 15 on, which ends
      // before the fourth byte of the last pixel.
      return Planes<15>(low, wasm_v128_load(p + 15));
    } else if constexpr (kStride == 3) {
      if (!whole) return Insert(p, step, n);
      // Bytes 0-15 and 8-23: pixels 0-4 and 5 in part from the first, the
      // rest from the second.
      return Planes<8>(wasm_v128_load(p), wasm_v128_load(p + 8));
    } else {
      return Insert(p, step, n);
    }
  }
  // Blend's write-back: bytes 0-2 of the lanes in `colour` (bits), no other
  // byte; a pass of eight colour 3-byte pixels in two stores.
  __attribute__((always_inline)) static void Store(uint8_t* p, ptrdiff_t step, v128_t bg, v128_t r,
                                                   uint32_t colour) {
    if constexpr (kStride == 3) {
      if (colour == 0xFF) {
        // Byte j of the packed pixels: byte j % 3 of pixel j / 3, from bg
        // (indexes 0-15) or r (16-31).
        constexpr auto from = [](int j) { return j % 3 < 2 ? 2 * (j / 3) + j % 3 : 16 + 2 * (j / 3); };
        const v128_t first = wasm_i8x16_shuffle(bg, r, from(0), from(1), from(2), from(3), from(4), from(5),
                                                from(6), from(7), from(8), from(9), from(10), from(11), from(12),
                                                from(13), from(14), from(15));
        const v128_t last = wasm_i8x16_shuffle(bg, r, from(16), from(17), from(18), from(19), from(20), from(21),
                                               from(22), from(23), 0, 0, 0, 0, 0, 0, 0, 0);
        wasm_v128_store(p, first);
        wasm_v128_store64_lane(p + 16, last, 0);
        return;
      }
    }
    // A grey lane's bytes go to a sink instead.
    uint8_t sink[3];
    const ptrdiff_t at = kStride != 0 ? kStride : step;
    ForEach<kLanes>([&](auto lane) __attribute__((always_inline)) {
      constexpr int k = decltype(lane)::value;
      uint8_t* px = colour >> k & 1 ? p + k * at : sink;
      wasm_v128_store16_lane(px, bg, k);
      wasm_v128_store8_lane(px + 2, r, 2 * k);
    });
  }
};

// A row of bytes read one a lane (slider, alpha) as 16-bit lanes, only for
// the lanes in `lanes` (bits), the others 0.
__attribute__((always_inline)) inline v128_t ReadBytes(const uint8_t* p, ptrdiff_t step, uint32_t lanes) {
  if (step == 1 && lanes == 0xFF) return wasm_u16x8_load8x8(p);
  if (step == 0) return lanes != 0 ? Set16(*p) : Zero();
  v128_t bytes = Zero();
  ForEach<kLanes>([&](auto lane) __attribute__((always_inline)) {
    constexpr int k = decltype(lane)::value;
    bytes = wasm_v128_load8_lane(lanes >> k & 1 ? p + k * step : &kNone, bytes, 2 * k);
  });
  return bytes;
}

// A pass's channels: max v, delta = v - min, the max channel (red first,
// then green), k + delta with k its formula's channel difference; the grey
// lanes (delta 0).
struct Channels {
  v128_t v, delta, kd, red, green, grey;
};

__attribute__((always_inline)) inline Channels ChannelsOf(const Raw& raw) {
  const v128_t b = wasm_v128_and(raw.bg, Set16(0xFF)), g = wasm_u16x8_shr(raw.bg, 8), r = raw.r;
  Channels c;
  c.v = wasm_i16x8_max(wasm_i16x8_max(r, g), b);
  c.delta = wasm_i16x8_sub(c.v, wasm_i16x8_min(wasm_i16x8_min(r, g), b));
  c.red = wasm_i16x8_eq(r, c.v);
  c.green = wasm_i16x8_eq(g, c.v);
  c.grey = wasm_i16x8_eq(c.delta, Zero());
  const v128_t k = Select(c.red, wasm_i16x8_sub(g, b), Select(c.green, wasm_i16x8_sub(b, r), wasm_i16x8_sub(r, g)));
  c.kd = wasm_i16x8_add(k, c.delta);
  return c;
}

// Lanes with their mask set, as bits.
uint32_t LaneBits(v128_t mask) { return wasm_i16x8_bitmask(mask); }

// 16-bit lanes 0-3 (kHalf 0) or 4-7 (1) of x and y, interleaved as 32-bit
// lanes x | y << 16.
template <int kHalf>
__attribute__((always_inline)) inline v128_t Interleave(v128_t x, v128_t y) {
  if constexpr (kHalf == 0) return wasm_i16x8_shuffle(x, y, 0, 8, 1, 9, 2, 10, 3, 11);
  return wasm_i16x8_shuffle(x, y, 4, 12, 5, 13, 6, 14, 7, 15);
}

// 16-bit lanes 2q, 2q + 1 of x, as doubles.
template <int q>
__attribute__((always_inline)) inline v128_t Pair(v128_t x) {
  const v128_t words = Interleave<q / 2>(x, Zero());
  return wasm_f64x2_convert_low_i32x4(q % 2 == 0 ? words : wasm_i64x2_shuffle(words, words, 1, 1));
}

// A pass between its two stages: the front's hue H and saturation a = delta
// / v (the divisions, whose latency the back then finds done).
struct Ahead {
  v128_t v, h;
  v128_t a[4];  // lanes 0-1, 2-3, 4-5, 6-7
  uint32_t colour;
};

// The front of a pass, from its channels, its colour lanes and their slider bytes s.
__attribute__((always_inline)) inline Ahead Front(const Channels& c, uint32_t colour, v128_t s) {
  // w = 104 s, or for a red max 255 * floor(104 s / 255).
  const v128_t y = wasm_i16x8_mul(s, Set16(exact::kSliderFraction));
  const v128_t floor = wasm_u16x8_shr(wasm_i16x8_add(wasm_i16x8_add(y, wasm_u16x8_shr(y, 8)), Set16(1)), 8);
  const v128_t w = Select(c.red, wasm_i16x8_mul(floor, Set16(255)), y);
  // n = 15300 * (k + delta) + delta * w and 255 * delta, both by dot
  // products of the pair (k + delta, delta); H = (base + 300 + s + floor(n /
  // (255 * delta))) mod 360, base 0, 120, 240 by max channel. (A grey lane's
  // delta taken as 1.)
  const v128_t delta1 = wasm_i16x8_max(c.delta, Set16(1));
  const v128_t step = Set16(exact::kHueStep), by255 = wasm_i32x4_splat(255 << 16);
  v128_t whole[2];
  ForEach<2>([&](auto half) __attribute__((always_inline)) {
    constexpr int k = decltype(half)::value;
    const v128_t pair = Interleave<k>(c.kd, delta1);
    const v128_t n = wasm_i32x4_dot_i16x8(pair, Interleave<k>(step, w));
    const v128_t d = wasm_i32x4_dot_i16x8(pair, by255);
    whole[k] = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_i32x4(n), wasm_f32x4_convert_i32x4(d)));
  });
  const v128_t base = Select(c.red, Set16(300), Select(c.green, Set16(420), Set16(540)));
  const v128_t sum = wasm_i16x8_add(wasm_i16x8_add(base, s), wasm_i16x8_narrow_i32x4(whole[0], whole[1]));
  const v128_t once = wasm_u16x8_min(sum, wasm_i16x8_sub(sum, Set16(360)));
  Ahead ahead;
  ahead.v = c.v;
  ahead.h = wasm_u16x8_min(once, wasm_i16x8_sub(once, Set16(360)));
  ahead.colour = colour;
  // a = delta / v, the plain function's sat / 255.0 (0 for a grey, v then
  // taken as at least 1).
  const v128_t v1 = wasm_i16x8_max(c.v, Set16(1));
  ForEach<4>([&](auto pair) __attribute__((always_inline)) {
    constexpr int q = decltype(pair)::value;
    ahead.a[q] = wasm_f64x2_div(Pair<q>(c.delta), Pair<q>(v1));
  });
  return ahead;
}

// The back: the turned planes b | g << 8 and r (a grey lane's as they
// were). The sector i = H / 60 by compares, and g = |H / 60.0 - (i | 1)|;
// p = (1 - a) * v and x = (1 - a * g) * v, truncated.
__attribute__((always_inline)) inline Raw Back(const Ahead& ahead) {
  const v128_t v = ahead.v, h = ahead.h;
  const v128_t c1 = wasm_i16x8_gt(h, Set16(59)), c2 = wasm_i16x8_gt(h, Set16(119));
  const v128_t c3 = wasm_i16x8_gt(h, Set16(179)), c4 = wasm_i16x8_gt(h, Set16(239));
  const v128_t c5 = wasm_i16x8_gt(h, Set16(299));
  // i | 1 is 1, 3 or 5: 1 + 2 for each of i >= 2 and i >= 4 (compares are -1).
  const v128_t odd = wasm_i16x8_sub(Set16(1), wasm_i16x8_shl(wasm_i16x8_add(c2, c4), 1));
  const v128_t one = wasm_f64x2_splat(1.0), hi60 = wasm_f64x2_splat(0x1.1111111111p-6),
               lo60 = wasm_f64x2_splat(0x1.1111111111111p-50);
  v128_t p[4], x[4];
  ForEach<4>([&](auto pair) __attribute__((always_inline)) {
    constexpr int q = decltype(pair)::value;
    const v128_t vd = Pair<q>(v), a = ahead.a[q], hd = Pair<q>(h);
    const v128_t sector = wasm_f64x2_add(wasm_f64x2_mul(hd, hi60), wasm_f64x2_mul(hd, lo60));
    const v128_t g = wasm_f64x2_abs(wasm_f64x2_sub(sector, Pair<q>(odd)));
    p[q] = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(wasm_f64x2_sub(one, a), vd));
    x[q] = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_mul(wasm_f64x2_sub(one, wasm_f64x2_mul(a, g)), vd));
  });
  const v128_t p8 = wasm_i16x8_narrow_i32x4(wasm_i64x2_shuffle(p[0], p[1], 0, 2), wasm_i64x2_shuffle(p[2], p[3], 0, 2));
  const v128_t x8 = wasm_i16x8_narrow_i32x4(wasm_i64x2_shuffle(x[0], x[1], 0, 2), wasm_i64x2_shuffle(x[2], x[3], 0, 2));
  // By sector, b g r: 0 p x v, 1 p v x, 2 x v p, 3 v x p, 4 v p x, 5 x p v.
  const v128_t b = Select(c5, x8, Select(c3, v, Select(c2, x8, p8)));
  const v128_t g = Select(c4, p8, Select(c3, x8, Select(c1, v, x8)));
  const v128_t r = Select(c5, v, Select(c4, x8, Select(c2, p8, Select(c1, x8, v))));
  return {wasm_v128_or(b, wasm_i16x8_shl(g, 8)), r};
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
      v128_t alpha;
      uint32_t n;
    };
    const auto front = [&](uint32_t n, bool whole) __attribute__((always_inline)) {
      Pass pass;
      pass.n = n;
      const Channels c = ChannelsOf(Row::Load(src, step, n, whole));
      const uint32_t colour = ~LaneBits(c.grey) & FirstLanes(n);
      pass.ahead = Front(c, colour, ReadBytes(slider, slider_step, colour));
      pass.alpha = wasm_i16x8_shl(ReadBytes(alpha, alpha_step, FirstLanes(n)), 8);
      src += step * n;
      slider += slider_step * n;
      alpha += alpha_step * n;
      return pass;
    };
    const auto back = [&](const Pass& pass) __attribute__((always_inline)) {
      const Raw turned = Back(pass.ahead);
      const v128_t ra = wasm_v128_or(turned.r, pass.alpha);
      const v128_t words[2] = {Interleave<0>(turned.bg, ra), Interleave<1>(turned.bg, ra)};
      if (pass.n == kLanes) {
        wasm_v128_store(out, words[0]);
        wasm_v128_store(out + 16, words[1]);
      } else {
        ForEach<kLanes>([&](auto lane) __attribute__((always_inline)) {
          constexpr int k = decltype(lane)::value;
          if (k < static_cast<int>(pass.n)) wasm_v128_store32_lane(out + 4 * k, words[k / 4], k % 4);
        });
      }
      out += 4 * kLanes;
    };
    TwoStages<kLanes, kWholeFrom<kStride>, WholeVector<kStride>>(visits, front, back);
  }
};

}  // namespace
}  // namespace wasm_simd128

void BlendRow_WASM_SIMD128(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                           uint32_t slider_stride, uint32_t count) {
  BlendRowOn<wasm_simd128::Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

void MergeRow_WASM_SIMD128(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                           const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride, uint32_t alpha_stride,
                           uint32_t count) {
  MergeRowOn<wasm_simd128::Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

}  // namespace hueh

#endif
