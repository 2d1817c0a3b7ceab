// The walk over a run shared by the vector kernels, compiled into each
// kernel's file with that file's flags. Everything here is a template over
// the kernel, a type of that file's unnamed namespace, so each file gets its
// own copy: the linker cannot swap in one built for wider instructions.
//
// The walk gathers chromatic pixels, packed b | g << 8 | r << 16 | s << 24,
// into passes of Kernel::kPass lanes with scalar loads, and writes results
// back with scalar stores. While a pass turns, the kernel calls back between
// its steps; the walk then gathers the next pass and writes back the last,
// so that scalar and vector work overlap. A Kernel provides
//   static constexpr uint32_t kPass, kSideSteps;
//   template <class Side> static void Pass(const uint32_t*, uint32_t*, Side&);
//   static void Tail(const uint32_t*, uint32_t*, uint32_t n);  (n < kPass)
//   static uint32_t One(uint32_t);  one pixel, kept in registers
//   static constexpr bool kWholePasses;  whether blend runs BlendWholePasses,
// which also needs Pass over split rows, ChromaticBits, GatherPacked8 and
// ScatterPacked4 (see the AVX2 kernel).
#ifndef HUEH_PIXEL_LANE_WALK_H
#define HUEH_PIXEL_LANE_WALK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "row_counter.h"
#include "row_lanes.h"

namespace hueh {

// Read in place of the slider byte of a grey pixel, which the plain loop
// never reads.
constexpr uint8_t kNoSlider = 0;

// The step a kernel has reached when it calls back, for walks that place
// their work by step at compile time; other walks ignore it.
template <int kStep>
using SideStep = std::integral_constant<int, kStep>;

// f(SideStep<0>{}) to f(SideStep<kSteps - 1>{}) in order.
template <int... kStep, class F>
void EachSideStep(std::integer_sequence<int, kStep...>, F&& f) {
  (f(SideStep<kStep>{}), ...);
}

template <class Kernel>
struct LanePixels {
  // Bytes 0 to 2 of a pixel as b | g << 8 | r << 16, in two loads.
  static uint32_t LoadBgr(const uint8_t* p) {
    uint16_t bg;
    std::memcpy(&bg, p, 2);
    return uint32_t{bg} | uint32_t{p[2]} << 16;
  }
  static bool Chromatic(uint32_t bgr) { return ((bgr ^ bgr >> 8) & 0xFFFFu) != 0; }
  static void StoreBgr(uint8_t* p, uint32_t bgr) {
    const uint16_t bg = static_cast<uint16_t>(bgr);
    std::memcpy(p, &bg, 2);
    p[2] = static_cast<uint8_t>(bgr >> 16);
  }
};

// Blend: a grey pixel is neither given a lane nor written.
template <class Kernel>
struct BlendPixels : LanePixels<Kernel> {
  uint8_t* dst;
  const uint8_t* slider;
  int32_t step, slider_step;

  // Takes the next pixel; true if it took lane `n`.
  bool Take(uint32_t* in, uint8_t** at, uint32_t n) {
    const uint32_t bgr = this->LoadBgr(dst);
    const bool chromatic = this->Chromatic(bgr);
    const uint8_t* s = chromatic ? slider : &kNoSlider;
    in[n] = bgr | uint32_t{*s} << 24;
    at[n] = dst;
    dst += step;
    slider += slider_step;
    return chromatic;
  }
};

// Merge: every output pixel is written whole when taken, grey ones as read;
// a chromatic one gets its colour bytes when its lane comes back.
template <class Kernel>
struct MergePixels : LanePixels<Kernel> {
  uint8_t* out;
  const uint8_t* src;
  const uint8_t* slider;
  const uint8_t* alpha;
  int32_t step, slider_step, alpha_step;

  bool Take(uint32_t* in, uint8_t** at, uint32_t n) {
    const uint32_t bgr = this->LoadBgr(src);
    const bool chromatic = this->Chromatic(bgr);
    const uint32_t word = bgr | uint32_t{alpha[0]} << 24;
    std::memcpy(out, &word, 4);
    const uint8_t* s = chromatic ? slider : &kNoSlider;
    in[n] = bgr | uint32_t{*s} << 24;
    at[n] = out;
    out += 4;
    src += step;
    slider += slider_step;
    alpha += alpha_step;
    return chromatic;
  }
};

// A run of one pixel, common in hosts that call per run, costs the latency
// of one pixel's arithmetic: it stays in registers, without the lane arrays.
template <class Kernel>
void BlendOnePixel(uint8_t* dst, const uint8_t* slider) {
  const uint32_t bgr = LanePixels<Kernel>::LoadBgr(dst);
  if (!LanePixels<Kernel>::Chromatic(bgr)) return;
  LanePixels<Kernel>::StoreBgr(dst, Kernel::One(bgr | uint32_t{slider[0]} << 24));
}

// One merged pixel in the plain loop's order: its alpha is read only after
// its colour bytes are written, which matters if the rows overlap.
template <class Kernel>
void MergeOnePixel(uint8_t* out, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha) {
  const uint32_t bgr = LanePixels<Kernel>::LoadBgr(src);
  uint32_t result = bgr;
  if (LanePixels<Kernel>::Chromatic(bgr)) result = Kernel::One(bgr | uint32_t{slider[0]} << 24);
  LanePixels<Kernel>::StoreBgr(out, result);
  out[3] = alpha[0];
}

// Fewer pixels than a pass: one gather, one short turn, one write-back.
template <class Kernel, class Pixels>
void WalkFewLanes(const Pixels& from, uint32_t visits) {
  Pixels pixels = from;  // a local copy stays in registers
  uint32_t in[Kernel::kPass], out[Kernel::kPass];
  uint8_t* at[Kernel::kPass];
  uint32_t n = 0;
  for (uint32_t k = 0; k < visits; ++k) n += pixels.Take(in, at, n);
  if (n == 0) return;
  Kernel::Tail(in, out, n);
  for (uint32_t k = 0; k < n; ++k) Pixels::StoreBgr(at[k], out[k]);
}

// Overlapping the next gather with a pass pays in blend; in merge, whose
// gather also writes, it does not.
template <class Kernel, class Pixels, bool kOverlap>
__attribute__((noinline)) void WalkManyLanes(const Pixels& from, uint32_t visits) {
  Pixels pixels = from;  // a local copy stays in registers
  constexpr uint32_t kPass = Kernel::kPass;
  constexpr uint32_t kPerSide = (kPass + Kernel::kSideSteps - 1) / Kernel::kSideSteps;
  uint32_t in[2][kPass], out[2][kPass];
  uint8_t* at[3][kPass];
  uint32_t left = visits;  // pixels not yet taken
  int cur = 0, at_cur = 0;
  uint32_t n_cur = 0, n_prev = 0;
  while (left > 0 && n_cur < kPass) {
    n_cur += pixels.Take(in[0], at[0], n_cur);
    --left;
  }
  while (n_cur == kPass) {
    const int next = cur ^ 1, at_next = (at_cur + 1) % 3, at_prev = (at_cur + 2) % 3;
    uint32_t n_next = 0, put = 0;
    // The previous pass's results are in out[next], its pixels in at[at_prev].
    auto side = [&](auto...) {
      if (!kOverlap) return;
      for (uint32_t k = 0; k < kPerSide && left > 0 && n_next < kPass; ++k, --left) {
        n_next += pixels.Take(in[next], at[at_next], n_next);
      }
      for (uint32_t k = 0; k < kPerSide && put < n_prev; ++k, ++put) {
        Pixels::StoreBgr(at[at_prev][put], out[next][put]);
      }
    };
    Kernel::Pass(in[cur], out[cur], side);
    for (; put < n_prev; ++put) Pixels::StoreBgr(at[at_prev][put], out[next][put]);
    for (; left > 0 && n_next < kPass; --left) n_next += pixels.Take(in[next], at[at_next], n_next);
    n_prev = kPass;
    cur = next;
    at_cur = at_next;
    n_cur = n_next;
  }
  for (uint32_t k = 0; k < n_prev; ++k) Pixels::StoreBgr(at[(at_cur + 2) % 3][k], out[cur ^ 1][k]);
  if (n_cur > 0) {
    Kernel::Tail(in[cur], out[cur], n_cur);
    for (uint32_t k = 0; k < n_cur; ++k) Pixels::StoreBgr(at[at_cur][k], out[cur][k]);
  }
}

// Blend over whole passes with every pixel at a fixed lane: pixel k of a
// pass lies k steps on from the pass's first, so neither lane nor pointer
// arrays are kept. A grey pixel keeps its lane, with its red byte changed
// so that the kernel turns a colour there as in every other lane, and a bit
// mask keeps it from being written back. The gather takes only the colour
// bytes, into rows of b | g << 8 and of r; the kernel finds the greys in a
// whole pass at once, and only then are the slider bytes read, for the
// chromatic pixels. With every pixel chromatic and a slider of one byte a
// pixel, the kernel reads them in place. kStride is the pixel stride when
// known at compile time, else 0.
template <class Kernel, int kStride>
__attribute__((noinline)) void BlendWholePasses(uint8_t* dst, const uint8_t* slider, int32_t step,
                                                int32_t slider_step, uint32_t passes) {
  using Pixels = LanePixels<Kernel>;
  constexpr uint32_t kPass = Kernel::kPass;
  constexpr uint32_t kPerSide = kPass / Kernel::kSideSteps;
  constexpr uint32_t kAll = kPass == 32 ? ~0u : (1u << kPass) - 1;
  static_assert(kPass % Kernel::kSideSteps == 0 && kPass % 4 == 0 && kPass <= 32, "whole side steps, one mask word");
  const auto steps = std::make_integer_sequence<int, Kernel::kSideSteps>{};
  const ptrdiff_t stride = kStride != 0 ? kStride : step;
  alignas(32) uint16_t in_bg[2][kPass];
  alignas(32) uint8_t in_r[2][kPass];
  alignas(32) uint32_t out[2][kPass];
  alignas(32) uint8_t own_slider[2][kPass];
  const uint8_t* lane_slider[2] = {own_slider[0], own_slider[1]};
  uint32_t chromatic[2] = {0, 0};
  uint8_t* take = dst;
  const uint8_t* take_slider = slider;
  uint8_t* put = dst;
  // The gather takes the first half of the steps; the greys are found and
  // the slider read two steps before the end, and the next pass loads what
  // they stored: by then those stores have left the core's store queue, as a
  // load that spans several recent stores would have to wait for them.
  constexpr uint32_t kGatherSteps = Kernel::kSideSteps / 2;
  constexpr uint32_t kSliderStep = Kernel::kSideSteps - 2;
  auto gather = [&](int i, auto at) __attribute__((always_inline)) {
    constexpr uint32_t first = decltype(at)::value * kPass / kGatherSteps;
    constexpr uint32_t last = (decltype(at)::value + 1) * kPass / kGatherSteps;
    if constexpr (kStride == 3 && (last - first) % 8 == 0) {
      // Packed pixels: every byte of these is a colour byte the plain loop
      // reads, so vector loads take eight pixels at a time.
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < last; k += 8) {
        Kernel::GatherPacked8(take + 3 * (k - first), &in_bg[i][k], &in_r[i][k]);
      }
    } else {
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < last; ++k) {
        const uint8_t* p = take + static_cast<ptrdiff_t>(k - first) * stride;
        std::memcpy(&in_bg[i][k], p, 2);
        in_r[i][k] = p[2];
      }
    }
    take += static_cast<ptrdiff_t>(last - first) * stride;
  };
  // The slider bytes of a gathered pass, read only for its chromatic pixels.
  auto read_slider = [&](int i) __attribute__((always_inline)) {
    const uint32_t bits = Kernel::ChromaticBits(in_bg[i], in_r[i]);
    if (bits == kAll && slider_step == 1) {
      lane_slider[i] = take_slider;
    } else {
      const uint8_t* s = take_slider;
      for (uint32_t k = 0; k < kPass; k += 4) {
        uint32_t four = 0;
        for (uint32_t n = 0; n < 4; ++n, s += slider_step) {
          four |= uint32_t{*(bits >> (k + n) & 1u ? s : &kNoSlider)} << 8 * n;
        }
        std::memcpy(own_slider[i] + k, &four, 4);
      }
      lane_slider[i] = own_slider[i];
      for (uint32_t grey = ~bits & kAll; grey != 0; grey &= grey - 1) in_r[i][__builtin_ctz(grey)] ^= 0x80;
    }
    take_slider += static_cast<ptrdiff_t>(kPass) * slider_step;
    return bits;
  };
  auto scatter = [&](const uint32_t* from, uint32_t bits, auto at) __attribute__((always_inline)) {
    constexpr uint32_t first = decltype(at)::value * kPerSide;
    if (kStride == 3 && kPerSide % 4 == 0 && bits == kAll) {
      // Packed pixels, all chromatic: the plain loop writes every byte.
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < first + kPerSide; k += 4) {
        Kernel::ScatterPacked4(from + k, put + 3 * (k - first));
      }
    } else if (bits == kAll) {
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < first + kPerSide; ++k) {
        Pixels::StoreBgr(put + static_cast<ptrdiff_t>(k - first) * stride, from[k]);
      }
    } else {
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < first + kPerSide; ++k) {
        if (bits >> k & 1u) Pixels::StoreBgr(put + static_cast<ptrdiff_t>(k - first) * stride, from[k]);
      }
    }
    put += static_cast<ptrdiff_t>(kPerSide) * stride;
  };
  EachSideStep(std::make_integer_sequence<int, kGatherSteps>{},
               [&](auto at) __attribute__((always_inline)) { gather(0, at); });
  chromatic[0] = read_slider(0);
  int cur = 0;
  // One pass: its pixels are in the rows [cur]; the kernel calls back once
  // per step, the next pass's pixels go to the rows [next], and the last
  // pass's results, in out[next], come back. The first and last passes say at run time whether
  // there is a next or a last; the passes between are built without the tests.
  auto turn = [&](auto more, auto back) __attribute__((always_inline)) {
    const int next = cur ^ 1;
    uint32_t next_bits = 0;
    // The last pass's mask serves its write-back to the end of this pass.
    auto side = [&](auto at) __attribute__((always_inline)) {
      if constexpr (decltype(at)::value < kGatherSteps) {
        if (more) gather(next, at);
      } else if constexpr (decltype(at)::value == kSliderStep) {
        if (more) next_bits = read_slider(next);
      }
      if (back) scatter(out[next], chromatic[next], at);
    };
    Kernel::Pass(in_bg[cur], in_r[cur], lane_slider[cur], out[cur], side);
    chromatic[next] = next_bits;
    cur = next;
  };
  turn(passes > 1, false);
  for (uint32_t pass = 2; pass < passes; ++pass) turn(std::true_type{}, std::true_type{});
  if (passes > 1) turn(false, true);
  EachSideStep(steps, [&](auto at) __attribute__((always_inline)) { scatter(out[cur ^ 1], chromatic[cur ^ 1], at); });
}

template <class Kernel, class Pixels, bool kOverlap>
void WalkLanes(const Pixels& pixels, uint32_t visits) {
  if (visits < Kernel::kPass) {
    WalkFewLanes<Kernel>(pixels, visits);
  } else {
    WalkManyLanes<Kernel, Pixels, kOverlap>(pixels, visits);
  }
}

// A blend row on one kernel: the same for every instruction set, but for
// the whole passes of kernels that have them.
template <class Kernel>
void BlendRowOn(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                uint32_t slider_stride, uint32_t count) {
  // A lone pixel needs none of the checks of a run.
  if (count == 1) {
    if (CounterVisitsOne(position, dst_stride)) BlendOnePixel<Kernel>(dst, slider);
    return;
  }
  uint32_t visits = BlendRowVisits(dst, position, slider, dst_stride, slider_stride, count);
  if (visits == 0) return;
  if (visits == 1) {
    BlendOnePixel<Kernel>(dst, slider);
    return;
  }
  const int32_t step = static_cast<int32_t>(dst_stride), slider_step = static_cast<int32_t>(slider_stride);
  if constexpr (Kernel::kWholePasses) {
    const uint32_t passes = visits / Kernel::kPass;
    if (passes > 0) {
      if (step == 4) {
        BlendWholePasses<Kernel, 4>(dst, slider, step, slider_step, passes);
      } else if (step == 3) {
        BlendWholePasses<Kernel, 3>(dst, slider, step, slider_step, passes);
      } else {
        BlendWholePasses<Kernel, 0>(dst, slider, step, slider_step, passes);
      }
      const int64_t done = int64_t{passes} * Kernel::kPass;
      dst += done * step;
      slider += done * slider_step;
      visits -= passes * Kernel::kPass;
      if (visits == 0) return;
    }
  }
  BlendPixels<Kernel> pixels{{}, dst, slider, step, slider_step};
  WalkLanes<Kernel, BlendPixels<Kernel>, true>(pixels, visits);
}

// A colour merge row on one kernel: the same for every instruction set.
template <class Kernel>
void MergeRowOn(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                uint32_t alpha_stride, uint32_t count) {
  // A lone pixel needs none of the checks of a run.
  if (count == 1) {
    if (CounterVisitsOne(position, src_stride)) MergeOnePixel<Kernel>(out, src, slider, alpha);
    return;
  }
  const uint32_t visits = MergeRowVisits(out, position, src, slider, alpha, src_stride, slider_stride,
                                         alpha_stride, count);
  if (visits == 0) return;
  if (visits == 1) {
    MergeOnePixel<Kernel>(out, src, slider, alpha);
    return;
  }
  MergePixels<Kernel> pixels{{}, out, src, slider, alpha, static_cast<int32_t>(src_stride),
                             static_cast<int32_t>(slider_stride), static_cast<int32_t>(alpha_stride)};
  WalkLanes<Kernel, MergePixels<Kernel>, false>(pixels, visits);
}

}  // namespace hueh

#endif
