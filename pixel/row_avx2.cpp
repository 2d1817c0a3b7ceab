// The hue rotation in AVX2: whole-number hue and sector in 16-bit lanes,
// sixteen pixels a vector (taken from and given back as 32-bit words), and
// p and the one of q or t a pixel needs in doubles, four a vector.
// hue_exact.h derives the formulation and says what the exhaustive check
// proves; each step below names the part it computes. Built with -mavx2
// -mfma and without contraction.
#include "row.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "hue_exact.h"
#include "stack_realign.h"
#define HUEH_ISA avx2
#include "lane_walk.h"
#include "hue_exact_sse.h"
#include "hue_exact_avx2_narrow.h"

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
  State(const Words32::In<kPixels>& in, Words32::Out<kPixels>& out) : in(in), out(out) {}
  const Words32::In<kPixels>& in;
  Words32::Out<kPixels>& out;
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
// The steps of a pass, by groups j. On x86-64 each group's channels, hue
// and saturation make one step, so that its divisions start as early as
// they can: the hue's float divisions first (in a pass of one group, its
// short passes, the hue is the longest chain), then the saturation's double
// divisions. On 32-bit x86 the channels of all groups, then their hue, as
// there the groups' float divisions overlap, and Finish divides.
template <int j, uint32_t kPixels>
__attribute__((always_inline)) inline void ChannelsAndHue(State<kPixels>& s) {
  Channels<j>(s);
  Hue<j>(s);
  Saturation<j>(s);
}
template <uint32_t kPixels, int... j>
__attribute__((always_inline)) inline void ChannelsOfAll(State<kPixels>& s) {
  (Channels<j>(s), ...);
}
template <uint32_t kPixels, int... j>
__attribute__((always_inline)) inline void HueOfAll(State<kPixels>& s) {
  (Hue<j>(s), ...);
}
template <uint32_t kPixels, class Groups>
struct FinishEach;
template <uint32_t kPixels, int... j>
struct FinishEach<kPixels, std::integer_sequence<int, j...>> {
  using Steps = std::conditional_t<kEarlySaturation,
                                   StepList<&ChannelsAndHue<j, kPixels>..., &Finish<j, kPixels>...>,
                                   StepList<&ChannelsOfAll<kPixels, j...>, &HueOfAll<kPixels, j...>, &Finish<j, kPixels>...>>;
};

// Passes of sixteen lanes or more in 256-bit vectors; those of eight, the
// rest of a run, in hue_exact_avx2_narrow.h.
template <uint32_t kPixels, bool kNarrow = (kPixels < 16)>
struct Layout {
  using State = avx2::State<kPixels>;
  using Steps = typename FinishEach<kPixels, std::make_integer_sequence<int, kPixels / 16>>::Steps;
};
template <uint32_t kPixels>
struct Layout<kPixels, true> {
  static_assert(kPixels == 8, "the narrowest pass is the only one below sixteen");
  using State = narrow::State;
  using Steps = narrow::Kernel::Steps;
};

struct Kernel {
  // Two groups a pass, so that one group's divisions overlap the other's;
  // on 32-bit x86 their values outgrow the eight vector registers, and the
  // spills still cost less than passes of one group.
  static constexpr uint32_t kPass = 32, kGroup = 8;
  template <uint32_t kPixels>
  using State = typename Layout<kPixels>::State;
  template <uint32_t kPixels>
  using Steps = typename Layout<kPixels>::Steps;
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
