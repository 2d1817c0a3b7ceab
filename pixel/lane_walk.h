// The walk over a run that the 128-bit and AVX2 kernels share: the run cut
// into passes, each pass's steps overlapped with the gathering of the next
// pass and the write-back of the one before, and the rest of the run in
// short passes. It holds no instruction-set code: each kernel's file holds
// its whole pass, its steps and its moves (how a pass's pixels come into
// lanes and go back), and includes this header with its own flags, in its
// own namespace HUEH_ISA (`#define HUEH_ISA avx2` before the include), so
// that the linker cannot swap in a copy built for other instructions.
//
// A kernel is a struct built on PlainMoves that declares
//   static constexpr uint32_t kPass;   pixels of a full pass
//   static constexpr uint32_t kGroup;  pixels of the narrowest pass. The walk
//       also runs passes of kGroup << n pixels below kPass, for the rest of
//       a run; kPass must be a multiple of kGroup and of 4, and at most 32
//   template <uint32_t kPixels> struct State;  a pass's values between its
//       steps, constructed from (const PassIn<kPixels>&, PassOut<kPixels>&)
//   template <uint32_t kPixels> static constexpr int kSteps;  and
//   template <int k, uint32_t kPixels> static void Step(State<kPixels>&);
//       the arithmetic in kSteps steps, each always inline. Step 0 loads
//       the PassIn, the last stores the PassOut.
//   static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s);  a
//       lone pixel, turned, as b | g << 8 | r << 16
// and the moves of PlainMoves that it makes faster.
//
// A pass, top to bottom (Walk::Turn): the kernel's steps run on the pass in
// slot `cur`; after each, the walk does a share of its own work: over the
// first steps it gathers the next pass into slot `next`, some steps later
// it finds that pass's greys and reads its slider bytes (Walk says which
// steps), and after every step it writes back a slice of the pass before,
// from slot `prev`; so scalar and vector work overlap. Three slots turn
// round. A grey pixel keeps its lane, given a colour by its red byte's top
// bit, and is left out of the write-back: blend writes nothing there, merge
// its own bytes. A run under two full passes, and what is left after the
// whole passes of a longer one, goes through short passes on their own
// (Walk::Rests), from the full width down, the last padded with lanes that
// are written nowhere.
//
// Every byte read and written is one the plain loop reads and writes: bytes
// 0 to 2 of each pixel, a slider byte only for a colour pixel, in blend no
// write to a grey pixel. Merge's output row, only written, goes out in
// whole words.
#ifndef HUEH_PIXEL_LANE_WALK_H
#define HUEH_PIXEL_LANE_WALK_H

#ifndef HUEH_ISA
#error "the kernel's file names the walk's namespace, HUEH_ISA"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pixel_bytes.h"
#include "row.h"
#include "run_plan.h"

namespace hueh {
namespace HUEH_ISA {

// f(std::integral_constant<uint32_t, k>) for k = 0 to kCount - 1: a loop
// whose index the intrinsics taking an immediate can use.
template <class F, uint32_t... k>
__attribute__((always_inline)) inline void ForEachIndex(F&& f, std::integer_sequence<uint32_t, k...>) {
  (f(std::integral_constant<uint32_t, k>{}), ...);
}
template <uint32_t kCount, class F>
__attribute__((always_inline)) inline void ForEachIndex(F&& f) {
  ForEachIndex(f, std::make_integer_sequence<uint32_t, kCount>{});
}

// Read in place of the slider byte of a grey pixel, which the plain loop
// never reads.
constexpr uint8_t kNoSlider = 0;

inline bool Chromatic(uint32_t bgr) { return ((bgr ^ bgr >> 8) & 0xFFFFu) != 0; }

// The rows of a pass, kPixels lanes each: bgr[k] = b | g << 8 | r << 16
// (byte 3 zero), every lane a colour, so that a kernel never meets a grey;
// s the pass's slider bytes, one a lane, at any alignment (at times the
// caller's own row, read in place).
template <uint32_t kPixels>
struct PassIn {
  alignas(32) uint32_t bgr[kPixels];
  const uint8_t* s;
  alignas(32) uint8_t own_s[kPixels < 16 ? 16 : kPixels];  // s when the bytes are gathered, in whole vectors
};
template <uint32_t kPixels>
struct PassOut {
  alignas(32) uint32_t bgr[kPixels];
};

// A pass in the making: the kernel's rows and which lanes to write back.
template <uint32_t kPixels>
struct Slot {
  PassIn<kPixels> in;
  PassOut<kPixels> out;
  alignas(32) uint8_t skip[kPixels];  // 1: a grey pixel, or a padding lane
  bool any_skip;
};

// Blend: the pixels are turned in place; grey ones are not written.
struct BlendRows {
  uint8_t* colour;
  const uint8_t* slider;
  int32_t step, slider_step;
  uint8_t* put;  // where the write-back stands

  // Lanes [first, last) of `slot` to the next pixels of the write-back.
  template <class Slot>
  __attribute__((always_inline)) void WriteBack(const Slot& slot, uint32_t first, uint32_t last, ptrdiff_t stride) {
    uint8_t* p = put;
    if (!slot.any_skip) {
      _Pragma("GCC unroll 32") for (uint32_t k = first; k < last; ++k, p += stride) StoreBgr(p, slot.out.bgr[k]);
    } else {
      for (uint32_t k = first; k < last; ++k, p += stride) {
        if (!slot.skip[k]) StoreBgr(p, slot.out.bgr[k]);
      }
    }
    put = p;
  }
};

// Merge: every pixel's packed output is written, grey ones as read; the
// output row is only written, so whole words go out.
struct MergeRows {
  const uint8_t* colour;
  const uint8_t* slider;
  int32_t step, slider_step;
  uint8_t* put;
  const uint8_t* alpha;
  int32_t alpha_step;

  template <class Slot>
  __attribute__((always_inline)) void WriteBack(const Slot& slot, uint32_t first, uint32_t last, ptrdiff_t) {
    uint8_t* p = put;
    if (!slot.any_skip && alpha_step == 1) {
      // Contiguous loads and stores, which the compiler makes vectors of.
      for (uint32_t k = first; k < last; ++k, p += 4) {
        const uint32_t word = slot.out.bgr[k] | uint32_t{alpha[k - first]} << 24;
        std::memcpy(p, &word, 4);
      }
      alpha += last - first;
    } else {
      for (uint32_t k = first; k < last; ++k, p += 4, alpha += alpha_step) {
        const uint32_t bgr = slot.skip[k] ? (slot.in.bgr[k] & 0xFFu) * 0x010101u : slot.out.bgr[k];
        const uint32_t word = bgr | uint32_t{*alpha} << 24;
        std::memcpy(p, &word, 4);
      }
    }
    put = p;
  }
};

// A pass's moves a pixel at a time: what a kernel takes where it has
// nothing faster, and what each move it writes itself must do.
struct PlainMoves {
  // Whether FindGreys compares whole vectors, which leaves it cheap enough
  // to wait for the end of a pass; and whether the passes between the first
  // and the last run on a copy of the walk that nothing else reaches, so
  // that the row's byte stores cannot alias its pointers, which stay in
  // registers (the kernels measure which is faster).
  static constexpr bool kGreysByVector = false, kLocalWalk = false;

  // Words [first, last) (whole groups of 4) from the pixels at p, kStride
  // bytes apart (`stride` when kStride is 0).
  template <int kStride, class In>
  __attribute__((always_inline)) static void Gather(In& in, uint32_t first, uint32_t last, const uint8_t* p,
                                                    ptrdiff_t stride) {
    _Pragma("GCC unroll 32") for (uint32_t k = first; k < last; ++k) {
      in.bgr[k] = LoadBgr(p + static_cast<ptrdiff_t>(k - first) * stride);
    }
  }

  // Each word's skip byte, 1 for a grey; whether there is one.
  template <uint32_t kPixels>
  __attribute__((always_inline)) static bool FindGreys(const uint32_t* bgr, uint8_t* skip) {
    for (uint32_t k = 0; k < kPixels; ++k) skip[k] = !Chromatic(bgr[k]);
    uint64_t any = 0;
    uint32_t k = 0;
    for (; k + 8 <= kPixels; k += 8) {
      uint64_t eight;
      std::memcpy(&eight, skip + k, 8);
      any |= eight;
    }
    for (; k < kPixels; ++k) any |= skip[k];
    return any != 0;
  }

  // Lanes [first, last) of a full pass to the row.
  template <int kStride, class Rows, class Slot>
  __attribute__((always_inline)) static void Scatter(Rows& rows, const Slot& slot, uint32_t first, uint32_t last,
                                                     ptrdiff_t stride) {
    rows.WriteBack(slot, first, last, stride);
  }

  // The words and skip bytes of a short pass of `valid` pixels (at most
  // kPixels) from p, `stride` bytes apart. A grey lane gets a colour; a
  // lane past `valid` becomes colour 0x800000 and is skipped. Returns the
  // greys among the valid lanes, bit k for lane k.
  template <uint32_t kPixels>
  __attribute__((always_inline)) static uint32_t GatherShort(uint32_t* bgr, uint8_t* skip, const uint8_t* p,
                                                             ptrdiff_t stride, uint32_t valid) {
    uint32_t greys = 0;
    for (uint32_t k = 0; k < kPixels; ++k) {
      const uint32_t word = k < valid ? LoadBgr(p + static_cast<ptrdiff_t>(k) * stride) : 0;
      const bool grey = !Chromatic(word);
      bgr[k] = grey ? word ^ 0x800000u : word;
      skip[k] = grey;
      if (grey && k < valid) greys |= 1u << k;
    }
    return greys;
  }

  // A short pass's slider bytes into `to`, one from each step of `from`
  // for a colour pixel, kNoSlider for a lane of `skips` (bit k for lane k).
  template <uint32_t kPixels>
  __attribute__((always_inline)) static void ShortSlider(uint8_t* to, const uint8_t* from, ptrdiff_t step,
                                                         uint32_t skips, uint32_t valid) {
    _Pragma("GCC unroll 16") for (uint32_t k = 0; k < kPixels; ++k) {
      to[k] = *(skips >> k & 1 ? &kNoSlider : from);
      from += k + 1 < valid ? step : 0;
    }
  }

  // The `valid` lanes of a short pass to the row.
  template <uint32_t kPixels, class Rows, class Slot>
  __attribute__((always_inline)) static void ScatterShort(Rows& rows, const Slot& slot, uint32_t valid,
                                                          ptrdiff_t stride) {
    rows.WriteBack(slot, 0, valid, stride);
  }
};

// One walk over a run of `Rows`, with pixel stride kStride when it is known
// at compile time (3 or 4), else 0.
template <class Kernel, class Rows, int kStride>
class Walk {
  template <class, class, int>
  friend class Walk;

 public:
  static constexpr uint32_t kPass = Kernel::kPass, kUnit = 4;
  static_assert(kPass % Kernel::kGroup == 0 && kPass % kUnit == 0, "full passes of whole units");

  explicit Walk(const Rows& rows) : rows_(rows) {}

  // `passes` (two or more) whole passes, then `rest` (< kPass) pixels.
  void Run(uint32_t passes, uint32_t rest) {
    WholePasses(passes);
    if (rest > 0) Walk<Kernel, Rows, 0>::Rests(rows_, rest);
  }

  // A run of under two full passes, or the rest of a longer one, in one
  // function and for any stride: its passes inline, the walk's state in
  // registers.
  __attribute__((noinline)) static void Rests(const Rows& rows, uint32_t rest) {
    static_assert(kStride == 0, "the short passes are built once");
    Walk walk(rows);
    walk.template Rest<kPass>(rest);
  }

 private:
  static constexpr int kSteps = Kernel::template kSteps<kPass>;
  // The gather's stores must have left the store queue when the greys are
  // found from whole vectors, and the slider bytes' before the next pass
  // loads them. Measured fastest: with greys found by vector, a gather over
  // the first half of the steps and the greys two steps before the end;
  // else the gather whole after the first step and the greys a third later.
  static constexpr bool kGreysByVector = Kernel::kGreysByVector;
  static constexpr int kGatherSteps = kGreysByVector ? (kSteps / 2 > 0 ? kSteps / 2 : 1) : 1;
  static constexpr int kMarkStep = kGreysByVector ? (kSteps - 2 >= kGatherSteps ? kSteps - 2 : kSteps - 1)
                                                  : (kSteps >= 3 ? kSteps / 3 : kSteps - 1);
  using Full = Slot<kPass>;
  using FullState = typename Kernel::template State<kPass>;

  // Lanes [first, last) of `slot` from the next pixels of the row.
  __attribute__((always_inline)) void Gather(Full& slot, uint32_t first, uint32_t last) {
    Kernel::template Gather<kStride>(slot.in, first, last, rows_.colour, Stride());
    rows_.colour += static_cast<ptrdiff_t>(last - first) * Stride();
  }

  // Finds the greys of a pass gathered whole, gives them a colour, and
  // reads the slider bytes of the others: in place when there is no grey
  // and they are packed.
  __attribute__((always_inline)) void Mark(Full& slot) {
    slot.any_skip = Kernel::template FindGreys<kPass>(slot.in.bgr, slot.skip);
    if (!slot.any_skip && rows_.slider_step == 1) {
      slot.in.s = rows_.slider;
    } else {
      const uint8_t* s = rows_.slider;
      for (uint32_t k = 0; k < kPass; ++k, s += rows_.slider_step) {
        slot.in.own_s[k] = *(slot.skip[k] ? &kNoSlider : s);
        if (slot.skip[k]) slot.in.bgr[k] ^= 0x800000u;
      }
      slot.in.s = slot.in.own_s;
    }
    rows_.slider += static_cast<ptrdiff_t>(kPass) * rows_.slider_step;
  }

  // Writes back lanes [first, last) of `slot` to where the write-back stands.
  __attribute__((always_inline)) void Scatter(const Full& slot, uint32_t first, uint32_t last) {
    Kernel::template Scatter<kStride>(rows_, slot, first, last, Stride());
  }

  // Slice `i` of `n` of a full pass, in whole units.
  static constexpr uint32_t SliceStart(int i, int n) { return static_cast<uint32_t>(i) * (kPass / kUnit) / n * kUnit; }

  // Step k of the pass in `cur`, then the walk's share of work after it.
  // `next` and `prev` say whether there are such passes: std::true_type in
  // the passes between the first and the last, which need no test, a bool
  // in those two.
  template <int k, class Next, class Prev>
  __attribute__((always_inline)) void StepAndSide(FullState& state, Full& next_slot, const Full& prev_slot, Next next,
                                                  Prev prev) {
    Kernel::template Step<k, kPass>(state);
    if constexpr (k < kGatherSteps) {
      if (next) Gather(next_slot, SliceStart(k, kGatherSteps), SliceStart(k + 1, kGatherSteps));
    }
    if constexpr (k == kMarkStep) {
      if (next) Mark(next_slot);
    }
    if (prev) Scatter(prev_slot, SliceStart(k, kSteps), SliceStart(k + 1, kSteps));
  }

  // One pass: the steps of `cur`, with the gathering of the next pass and
  // the write-back of the one before between them.
  template <class Next, class Prev, int... k>
  __attribute__((always_inline)) void Turn(Full& cur, Full& next_slot, const Full& prev_slot, Next next, Prev prev,
                                           std::integer_sequence<int, k...>) {
    FullState state(cur.in, cur.out);
    (StepAndSide<k>(state, next_slot, prev_slot, next, prev), ...);
  }

  template <class Next, class Prev>
  __attribute__((always_inline)) void Turn(Full& cur, Full& next_slot, const Full& prev_slot, Next next, Prev prev) {
    Turn(cur, next_slot, prev_slot, next, prev, std::make_integer_sequence<int, kSteps>{});
  }

  // The first and the last pass in one copy, deciding at run time.
  __attribute__((noinline)) void EndTurn(Full& cur, Full& next_slot, const Full& prev_slot, bool next, bool prev) {
    Turn(cur, next_slot, prev_slot, next, prev);
  }

  // The passes between the first and the last.
  __attribute__((always_inline)) void Middle(uint32_t passes, Full*& prev, Full*& cur, Full*& next) {
    for (uint32_t pass = 2; pass < passes; ++pass) {
      Full* done = prev;
      prev = cur, cur = next, next = done;
      Turn(*cur, *next, *prev, std::true_type{}, std::true_type{});
    }
  }

  __attribute__((noinline)) void WholePasses(uint32_t passes) {
    Full slots[3];
    for (Full& slot : slots) slot.any_skip = false;  // keeps -O3 from warning on the first pass
    Full *prev = &slots[2], *cur = &slots[0], *next = &slots[1];
    Gather(*cur, 0, kPass);
    Mark(*cur);
    EndTurn(*cur, *next, *prev, true, false);
    if constexpr (Kernel::kLocalWalk) {
      Walk inner(rows_);
      inner.Middle(passes, prev, cur, next);
      rows_ = inner.rows_;
    } else {
      Middle(passes, prev, cur, next);
    }
    prev = cur, cur = next;
    EndTurn(*cur, *next, *prev, false, true);
    Scatter(*cur, 0, kPass);
  }

  // The rest of a run, under kPixels * 2 pixels: a pass of kPixels if there
  // are as many, then narrower ones; the last, of kGroup, padded.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void Rest(uint32_t rest) {
    if constexpr (kPixels >= Kernel::kGroup) {
      if (rest >= kPixels) {
        Short<kPixels>(kPixels);
        rest -= kPixels;
      }
      Rest<kPixels / 2>(rest);
    } else if (rest > 0) {
      Short<Kernel::kGroup>(rest);
    }
  }

  // One pass of `valid` pixels (at most kPixels) on its own.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void Short(uint32_t valid) {
    static_assert(kPixels % 4 == 0 && kPixels <= 32, "lanes are put four at a time");
    Slot<kPixels> slot;
    const uint32_t greys = Kernel::template GatherShort<kPixels>(slot.in.bgr, slot.skip, rows_.colour, Stride(), valid);
    slot.any_skip = greys != 0;
    rows_.colour += static_cast<ptrdiff_t>(valid) * Stride();
    if (!slot.any_skip && valid == kPixels && rows_.slider_step == 1) {
      slot.in.s = rows_.slider;
    } else {
      const uint32_t skips = greys | (valid < 32 ? ~0u << valid : 0u);
      Kernel::template ShortSlider<kPixels>(slot.in.own_s, rows_.slider, rows_.slider_step, skips, valid);
      slot.in.s = slot.in.own_s;
    }
    rows_.slider += static_cast<ptrdiff_t>(valid) * rows_.slider_step;
    typename Kernel::template State<kPixels> state(slot.in, slot.out);
    RunSteps<kPixels>(state, std::make_integer_sequence<int, Kernel::template kSteps<kPixels>>{});
    Kernel::template ScatterShort<kPixels>(rows_, slot, valid, Stride());
  }

  // Every step of a pass of kPixels, with nothing between them.
  template <uint32_t kPixels, int... k>
  __attribute__((always_inline)) static void RunSteps(typename Kernel::template State<kPixels>& state,
                                                      std::integer_sequence<int, k...>) {
    (Kernel::template Step<k, kPixels>(state), ...);
  }

  // A constant where the stride is built in.
  ptrdiff_t Stride() const { return kStride != 0 ? kStride : rows_.step; }

  Rows rows_;
};

// A lone pixel of blend, in place: read whole before it is written, as in
// the plain loop, and its bytes taken one by one for the arithmetic.
template <class Kernel>
__attribute__((always_inline)) inline void BlendOne(uint8_t* px, const uint8_t* slider) {
  const uint32_t b = px[0], g = px[1], r = px[2];
  if (b != g || b != r) StoreBgr(px, Kernel::One(b, g, r, slider[0]));
}

// A lone pixel of merge: the plain loop's order, the alpha byte read after
// the colour bytes are written, which matters when the rows overlap.
template <class Kernel>
__attribute__((always_inline)) inline void MergeOne(uint8_t* out, const uint8_t* src, const uint8_t* slider,
                                                    const uint8_t* alpha) {
  const uint32_t b = src[0], g = src[1], r = src[2];
  StoreBgr(out, b != g || b != r ? Kernel::One(b, g, r, slider[0]) : b | g << 8 | r << 16);
  out[3] = alpha[0];
}

template <class Kernel, class Rows>
void WalkRun(const Rows& rows, uint32_t visits) {
  const uint32_t passes = visits / Kernel::kPass, rest = visits % Kernel::kPass;
  if (passes <= 1) {
    // One full pass gains nothing from the overlap of WholePasses.
    Walk<Kernel, Rows, 0>::Rests(rows, visits);
  } else if (rows.step == 4) {
    Walk<Kernel, Rows, 4>(rows).Run(passes, rest);
  } else if (rows.step == 3) {
    Walk<Kernel, Rows, 3>(rows).Run(passes, rest);
  } else {
    Walk<Kernel, Rows, 0>(rows).Run(passes, rest);
  }
}
// A run of any count but one, after the run's checks; kept out of line so
// that a lone pixel's path saves no registers.
template <class Kernel>
__attribute__((noinline)) void BlendRunOn(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                                          uint32_t slider_stride, uint32_t count) {
  const RunPlan plan = PlanBlendRun(dst, position, slider, dst_stride, slider_stride, count);
  if (plan.kind == RunKind::kOne) {
    BlendOne<Kernel>(dst, slider);
  } else if (plan.kind == RunKind::kLanes) {
    WalkRun<Kernel>(BlendRows{dst, slider, static_cast<int32_t>(dst_stride), static_cast<int32_t>(slider_stride), dst},
                    plan.visits);
  } else if (plan.kind == RunKind::kPlain) {
    BlendRow_C(dst, position, slider, dst_stride, slider_stride, count);
  }
}

// A blend row on one kernel: the same for every instruction set. A lone
// pixel needs none of the checks of a run.
template <class Kernel>
__attribute__((always_inline)) inline void BlendRowOn(uint8_t* dst, uint32_t position, const uint8_t* slider,
                                                      uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  if (count != 1) return BlendRunOn<Kernel>(dst, position, slider, dst_stride, slider_stride, count);
  if (PlanBlendRun(dst, position, slider, dst_stride, slider_stride, 1).kind == RunKind::kOne) {
    BlendOne<Kernel>(dst, slider);
  }
}

template <class Kernel>
__attribute__((noinline)) void MergeRunOn(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                                          const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                                          uint32_t alpha_stride, uint32_t count) {
  const RunPlan plan =
      PlanMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  if (plan.kind == RunKind::kOne) {
    MergeOne<Kernel>(out, src, slider, alpha);
  } else if (plan.kind == RunKind::kLanes) {
    WalkRun<Kernel>(MergeRows{src, slider, static_cast<int32_t>(src_stride), static_cast<int32_t>(slider_stride), out,
                              alpha, static_cast<int32_t>(alpha_stride)},
                    plan.visits);
  } else if (plan.kind == RunKind::kPlain) {
    MergeRow_C(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  }
}

// A colour merge row on one kernel: the same for every instruction set.
template <class Kernel>
__attribute__((always_inline)) inline void MergeRowOn(uint8_t* out, uint32_t position, const uint8_t* src,
                                                      const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                                                      uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  if (count != 1) {
    return MergeRunOn<Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
  }
  if (PlanMergeRun(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, 1).kind ==
      RunKind::kOne) {
    MergeOne<Kernel>(out, src, slider, alpha);
  }
}

}  // namespace HUEH_ISA
}  // namespace hueh

#endif
