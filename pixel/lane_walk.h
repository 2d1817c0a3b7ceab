// The walk over a run of the 128-bit and AVX2 kernels (the AVX-512 kernel,
// row_avx512.cpp, holds its own pass whole), compiled into each kernel's
// file with that file's flags, in that file's namespace HUEH_ISA (defined
// before the include: `#define HUEH_ISA avx2`), so that the linker cannot
// swap in a copy built for other instructions. SSE2 at least.
//
// A kernel is a struct that declares
//   static constexpr uint32_t kPass;   pixels of a full pass
//   static constexpr uint32_t kGroup;  pixels of the narrowest pass. The walk
//       also runs passes of kGroup << n pixels below kPass, for the rest of
//       a run; kPass must be a multiple of kGroup and of 4, and at most
//       kLanePass (run_plan.h)
//   template <uint32_t kPixels> struct State;  a pass's values between its
//       steps, constructed from (const Words32::In<kPixels>&, Words32::Out<kPixels>&)
//   template <uint32_t kPixels> using Steps = StepList<&First<kPixels>, ...>;
//       the arithmetic in order, each step a void(State<kPixels>&), always
//       inline; the walk takes their number from the list. The first step
//       loads In, the last stores Out.
//   static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s);  a
//       lone pixel, turned, as b | g << 8 | r << 16
// The rows of a pass (alignas(32), kPixels lanes each): In.bgr[k] = b | g <<
// 8 | r << 16 (byte 3 zero), Out.bgr[k] alike; In.s the pass's slider bytes,
// one a lane, at any alignment (at times the caller's own row, read in
// place). Every lane of In holds a colour (b, g, r not all equal), so a
// kernel never meets a grey; Out is read back for the lanes the walk writes.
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
// write to a grey pixel. Packed 3-byte rows are moved with vector loads and
// stores (every byte there is a colour byte), other rows a byte or two at a
// time (inserted into vectors for AVX2's whole passes of 4-byte pixels and
// for every SSE4.1 and AVX2 short pass), never touching byte 3 of a wider
// pixel; merge's output row, only written, goes
// out in whole words.
#ifndef HUEH_PIXEL_LANE_WALK_H
#define HUEH_PIXEL_LANE_WALK_H

#ifndef HUEH_ISA
#error "the kernel's file names the walk's namespace, HUEH_ISA"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "pixel_bytes.h"
#include "row.h"
#include "run_plan.h"

namespace hueh {
namespace HUEH_ISA {

// A kernel's steps, in order; their count is the list's length.
template <auto... kStep>
struct StepList {
  static constexpr int kCount = sizeof...(kStep);
  template <int k>
  static constexpr auto kAt = std::get<k>(std::tuple{kStep...});
};

// f(std::integral_constant<uint32_t, k>) for k = 0 to kCount - 1: a loop
// whose index the intrinsics taking an immediate lane can use.
template <class F, uint32_t... k>
__attribute__((always_inline)) inline void ForEachLane(F&& f, std::integer_sequence<uint32_t, k...>) {
  (f(std::integral_constant<uint32_t, k>{}), ...);
}
template <uint32_t kCount, class F>
__attribute__((always_inline)) inline void ForEachLane(F&& f) {
  ForEachLane(f, std::make_integer_sequence<uint32_t, kCount>{});
}

// Read in place of the slider byte of a grey pixel, which the plain loop
// never reads.
constexpr uint8_t kNoSlider = 0;

inline bool Chromatic(uint32_t bgr) { return ((bgr ^ bgr >> 8) & 0xFFFFu) != 0; }

// Pixels as 32-bit words, b | g << 8 | r << 16.
struct Words32 {
  template <uint32_t kPixels>
  struct In {
    alignas(32) uint32_t bgr[kPixels];
    const uint8_t* s;
    alignas(32) uint8_t own_s[kPixels < 16 ? 16 : kPixels];  // s when the bytes are gathered, in whole vectors
  };
  template <uint32_t kPixels>
  struct Out {
    alignas(32) uint32_t bgr[kPixels];
  };
  // Pixels the packed 3-byte moves below take at a time.
  static constexpr uint32_t kUnit = 4;

  template <class In>
  static void Put(In& in, uint32_t k, uint32_t bgr) { in.bgr[k] = bgr; }
  template <class In>
  static bool Grey(const In& in, uint32_t k) { return !Chromatic(in.bgr[k]); }
  template <class In>
  static void GiveColour(In& in, uint32_t k) { in.bgr[k] ^= 0x800000u; }
  template <class In>
  static uint32_t Blue(const In& in, uint32_t k) { return in.bgr[k] & 0xFFu; }
  template <class Out>
  static uint32_t Get(const Out& out, uint32_t k) { return out.bgr[k]; }

#if defined(__SSSE3__)
  // Four packed 3-byte pixels (12 bytes) into lanes k to k + 3.
  template <class In>
  static void PutPacked(In& in, uint32_t k, const uint8_t* p) {
    int last;
    std::memcpy(&last, p + 8, 4);
    const __m128i bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_cvtsi32_si128(last));
    const __m128i words = _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(in.bgr + k), words);
  }
  // Lanes k to k + 3 as four packed 3-byte pixels.
  template <class Out>
  static void GetPacked(const Out& out, uint32_t k, uint8_t* p) {
    const __m128i packed = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out.bgr + k)),
                                            _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(p + 8, &last, 4);
  }
#endif
#if defined(__SSE4_1__)
  // Four 4-byte pixels into lanes k to k + 3: bytes 0-1 and 2 of each
  // inserted into a vector, stored once. Fewer operations than words built
  // in general registers, and byte 3 is never read. On x86-64 two vectors
  // of two pixels each, joined at the end, halve the chain of inserts (1 to
  // 3 % faster); on 32-bit x86 its merge rows run 4 % slower that way.
  template <class In>
  static void PutFour(In& in, uint32_t k, const uint8_t* p) {
#if defined(__x86_64__)
    constexpr uint32_t kChains = 2;
#else
    constexpr uint32_t kChains = 1;
#endif
    __m128i chains[kChains];
    for (__m128i& chain : chains) chain = _mm_setzero_si128();
    ForEachLane<4>([&](auto lane) {
      constexpr uint32_t j = decltype(lane)::value;
      __m128i& chain = chains[j * kChains / 4];
      uint16_t bg;
      std::memcpy(&bg, p + 4 * j, 2);
      chain = _mm_insert_epi8(_mm_insert_epi16(chain, bg, 2 * j), p[4 * j + 2], 4 * j + 2);
    });
    __m128i lanes = chains[0];
    for (uint32_t c = 1; c < kChains; ++c) lanes = _mm_or_si128(lanes, chains[c]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(in.bgr + k), lanes);
  }
#endif
};

// A pass in the making: the kernel's rows and which lanes to write back.
template <class Kernel, uint32_t kPixels>
struct Slot {
  using Lanes = Words32;
  typename Lanes::template In<kPixels> in;
  typename Lanes::template Out<kPixels> out;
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
  template <class Lanes, class Slot>
  __attribute__((always_inline)) void WriteBack(const Slot& slot, uint32_t first, uint32_t last, ptrdiff_t stride) {
    uint8_t* p = put;
    if (!slot.any_skip) {
      _Pragma("GCC unroll 32") for (uint32_t k = first; k < last; ++k, p += stride) StoreBgr(p, Lanes::Get(slot.out, k));
    } else {
      for (uint32_t k = first; k < last; ++k, p += stride) {
        if (!slot.skip[k]) StoreBgr(p, Lanes::Get(slot.out, k));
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

  template <class Lanes, class Slot>
  __attribute__((always_inline)) void WriteBack(const Slot& slot, uint32_t first, uint32_t last, ptrdiff_t) {
    uint8_t* p = put;
    if (!slot.any_skip && alpha_step == 1) {
      // Contiguous loads and stores, which the compiler makes vectors of.
      for (uint32_t k = first; k < last; ++k, p += 4) {
        const uint32_t word = Lanes::Get(slot.out, k) | uint32_t{alpha[k - first]} << 24;
        std::memcpy(p, &word, 4);
      }
      alpha += last - first;
    } else {
      for (uint32_t k = first; k < last; ++k, p += 4, alpha += alpha_step) {
        const uint32_t bgr = slot.skip[k] ? Lanes::Blue(slot.in, k) * 0x010101u : Lanes::Get(slot.out, k);
        const uint32_t word = bgr | uint32_t{*alpha} << 24;
        std::memcpy(p, &word, 4);
      }
    }
    put = p;
  }
};

// Every step of a pass of kPixels, with nothing between them.
template <class Kernel, uint32_t kPixels, int... k>
__attribute__((always_inline)) inline void RunSteps(typename Kernel::template State<kPixels>& state,
                                                    std::integer_sequence<int, k...>) {
  (Kernel::template Steps<kPixels>::template kAt<k>(state), ...);
}

template <class Kernel, uint32_t kPixels>
__attribute__((always_inline)) inline void RunSteps(typename Kernel::template State<kPixels>& state) {
  RunSteps<Kernel, kPixels>(state, std::make_integer_sequence<int, Kernel::template Steps<kPixels>::kCount>{});
}

// One walk over a run of `Rows`, with pixel stride kStride when it is known
// at compile time (3 or 4), else 0.
template <class Kernel, class Rows, int kStride>
class Walk {
  template <class, class, int>
  friend class Walk;

 public:
  using Lanes = Words32;
  static constexpr uint32_t kPass = Kernel::kPass, kUnit = Lanes::kUnit;
  static_assert(kPass % Kernel::kGroup == 0 && kPass % kUnit == 0, "full passes of whole units");
  static_assert(kPass <= kLanePass, "the row tests sweep lengths past the widest pass");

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
  using Steps = typename Kernel::template Steps<kPass>;
  static constexpr int kSteps = Steps::kCount;
  // Whether FindGreys compares whole vectors of words (AVX2), which leaves
  // it cheap enough to wait for the end of the pass.
#if defined(__AVX2__)
  static constexpr bool kCompareGreys = true;
#else
  static constexpr bool kCompareGreys = false;
#endif
  // The gather's stores must have left the store queue when the greys are
  // found from whole vectors, and the slider bytes' before the next pass
  // loads them. Measured fastest: with compared greys, a gather over the
  // first half of the steps and the greys two steps before the end; else
  // the gather whole after the first step and the greys a third later.
  static constexpr int kGatherSteps = kCompareGreys ? (kSteps / 2 > 0 ? kSteps / 2 : 1) : 1;
  static constexpr int kMarkStep = kCompareGreys ? (kSteps - 2 >= kGatherSteps ? kSteps - 2 : kSteps - 1)
                                                 : (kSteps >= 3 ? kSteps / 3 : kSteps - 1);
  using Full = Slot<Kernel, kPass>;
  // Whether the passes between the first and the last run on a copy of the
  // walk that nothing else reaches: the row's byte stores cannot alias its
  // pointers, which stay in registers. Measured: the AVX2 passes on x86-64
  // gain 2 to 3 %; SSE2's merge loses a quarter, and on 32-bit x86, short of
  // registers, the AVX2 blend loses 2 to 4 %.
#if defined(__x86_64__)
  static constexpr bool kLocalWalk = kCompareGreys;
#else
  static constexpr bool kLocalWalk = false;
#endif

  // Lanes [first, last) of `slot` from the next pixels of the row.
  template <int kStrideNow, class S>
  __attribute__((always_inline)) void Gather(S& slot, uint32_t first, uint32_t last) {
    const uint8_t* p = rows_.colour;
#if defined(__SSSE3__)
    if constexpr (kStrideNow == 3) {
      for (uint32_t k = first; k < last; k += kUnit) Lanes::PutPacked(slot.in, k, p + 3 * (k - first));
      rows_.colour += 3 * (last - first);
      return;
    }
#endif
#if defined(__AVX2__)
    // The AVX2 kernel's passes gain 5 % by this; the SSE4.1 kernel's gain
    // 1 % on x86-64 and lose 10 % on 32-bit x86, and keep the words.
    if constexpr (kStrideNow == 4) {
      _Pragma("GCC unroll 8") for (uint32_t k = first; k < last; k += 4) Lanes::PutFour(slot.in, k, p + 4 * (k - first));
      rows_.colour += 4 * (last - first);
      return;
    }
#endif
    _Pragma("GCC unroll 32") for (uint32_t k = first; k < last; ++k) Lanes::Put(slot.in, k, LoadBgr(p + static_cast<ptrdiff_t>(k - first) * Stride()));
    rows_.colour += static_cast<ptrdiff_t>(last - first) * Stride();
  }

  // Finds the greys of a pass gathered whole, from its lanes.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void FindGreys(Slot<Kernel, kPixels>& slot) {
#if defined(__AVX2__)
    if constexpr (kCompareGreys && kPixels % 8 == 0) {
      // A grey word equals its blue byte times 0x010101 (byte 3 is zero):
      // one shuffle and one compare for eight lanes; the skip bytes are
      // found one by one only for a pass that has a grey.
      const __m256i blue = _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                            0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
      __m256i any = _mm256_setzero_si256();
      _Pragma("GCC unroll 8") for (uint32_t j = 0; j < kPixels / 8; ++j) {
        const __m256i words = _mm256_load_si256(reinterpret_cast<const __m256i*>(slot.in.bgr + 8 * j));
        any = _mm256_or_si256(any, _mm256_cmpeq_epi32(words, _mm256_shuffle_epi8(words, blue)));
      }
      slot.any_skip = !_mm256_testz_si256(any, any);
      if (slot.any_skip) {
        for (uint32_t k = 0; k < kPixels; ++k) slot.skip[k] = Lanes::Grey(slot.in, k);
      } else {
        std::memset(slot.skip, 0, kPixels);  // read by the strided slider and alpha paths
      }
      return;
    }
#endif
    for (uint32_t k = 0; k < kPixels; ++k) slot.skip[k] = Lanes::Grey(slot.in, k);
    uint64_t any = 0;
    uint32_t k = 0;
    for (; k + 8 <= kPixels; k += 8) {
      uint64_t eight;
      std::memcpy(&eight, slot.skip + k, 8);
      any |= eight;
    }
    for (; k < kPixels; ++k) any |= slot.skip[k];
    slot.any_skip = any != 0;
  }

  // Gives the lanes to skip a colour, and reads the slider bytes of the
  // others: in place when there is none to skip and they are packed.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void ReadSlider(Slot<Kernel, kPixels>& slot) {
    if (!slot.any_skip && rows_.slider_step == 1) {
      slot.in.s = rows_.slider;
    } else {
      const uint8_t* s = rows_.slider;
      for (uint32_t k = 0; k < kPixels; ++k, s += rows_.slider_step) {
        slot.in.own_s[k] = *(slot.skip[k] ? &kNoSlider : s);
        if (slot.skip[k]) Lanes::GiveColour(slot.in, k);
      }
      slot.in.s = slot.in.own_s;
    }
    rows_.slider += static_cast<ptrdiff_t>(kPixels) * rows_.slider_step;
  }

  template <uint32_t kPixels>
  __attribute__((always_inline)) void Mark(Slot<Kernel, kPixels>& slot) {
    FindGreys(slot);
    ReadSlider(slot);
  }

  // Writes back lanes [first, last) of `slot` to where the write-back stands.
  template <int kStrideNow, class S>
  __attribute__((always_inline)) void Scatter(const S& slot, uint32_t first, uint32_t last) {
#if defined(__SSSE3__)
    if constexpr (kStrideNow == 3 && std::is_same_v<Rows, BlendRows>) {
      if (!slot.any_skip) {
        for (uint32_t k = first; k < last; k += kUnit) Lanes::GetPacked(slot.out, k, rows_.put + 3 * (k - first));
        rows_.put += 3 * (last - first);
        return;
      }
    }
#endif
    rows_.template WriteBack<Lanes>(slot, first, last, Stride());
  }

  // Slice `i` of `n` of a full pass, in whole units.
  static constexpr uint32_t SliceStart(int i, int n) { return static_cast<uint32_t>(i) * (kPass / kUnit) / n * kUnit; }

  // Step k of the pass in `cur`, then the walk's share of work after it.
  // `next` and `prev` say whether there are such passes: std::true_type in
  // the passes between the first and the last, which need no test, a bool
  // in those two.
  template <int k, class Next, class Prev>
  __attribute__((always_inline)) void StepAndSide(typename Kernel::template State<kPass>& state, Full& next_slot,
                                                  const Full& prev_slot, Next next, Prev prev) {
    Steps::template kAt<k>(state);
    if constexpr (k < kGatherSteps) {
      if (next) Gather<kStride>(next_slot, SliceStart(k, kGatherSteps), SliceStart(k + 1, kGatherSteps));
    }
    if constexpr (k == kMarkStep) {
      if (next) Mark(next_slot);
    }
    if (prev) Scatter<kStride>(prev_slot, SliceStart(k, kSteps), SliceStart(k + 1, kSteps));
  }

  // One pass: the steps of `cur`, with the gathering of the next pass and
  // the write-back of the one before between them.
  template <class Next, class Prev, int... k>
  __attribute__((always_inline)) void Turn(Full& cur, Full& next_slot, const Full& prev_slot, Next next, Prev prev,
                                           std::integer_sequence<int, k...>) {
    typename Kernel::template State<kPass> state(cur.in, cur.out);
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
    Gather<kStride>(*cur, 0, kPass);
    Mark(*cur);
    EndTurn(*cur, *next, *prev, true, false);
    if constexpr (kLocalWalk) {
      Walk inner(rows_);
      inner.Middle(passes, prev, cur, next);
      rows_ = inner.rows_;
    } else {
      Middle(passes, prev, cur, next);
    }
    prev = cur, cur = next;
    EndTurn(*cur, *next, *prev, false, true);
    Scatter<kStride>(*cur, 0, kPass);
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

  // One pass of `valid` pixels (at most kPixels) on its own. Every row the
  // kernel loads whole is stored whole, built in registers: a vector load of
  // bytes stored one by one waits until those stores have left the store
  // queue, after everything before them, the pass before included. Lanes
  // past `valid` load the last pixel again, so that no load depends on a
  // branch, and are then cleared to colour 0x800000 and skipped.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void Short(uint32_t valid) {
    static_assert(kPixels % 4 == 0 && kPixels <= 32, "lanes are put four at a time");
    Slot<Kernel, kPixels> slot;
    const uint32_t greys = GatherShort(slot, valid);
    slot.any_skip = greys != 0;
    rows_.colour += static_cast<ptrdiff_t>(valid) * Stride();
    if (!slot.any_skip && valid == kPixels && rows_.slider_step == 1) {
      slot.in.s = rows_.slider;
    } else {
      // The slider bytes of colour pixels only.
      const uint64_t skips = greys | ~uint64_t{0} << valid;
      const uint8_t* from = rows_.slider;
#if defined(__SSE4_1__)
      if constexpr (kPixels <= 16) {
        // Into a vector, which the kernel's load takes from the store queue.
        __m128i bytes = _mm_setzero_si128();
        ForEachLane<kPixels>([&](auto lane) {
          constexpr uint32_t k = decltype(lane)::value;
          bytes = _mm_insert_epi8(bytes, *(skips >> k & 1 ? &kNoSlider : from), k);
          from += k + 1 < valid ? rows_.slider_step : 0;
        });
        _mm_store_si128(reinterpret_cast<__m128i*>(slot.in.own_s), bytes);
      } else
#endif
      {
        uint8_t s[kPixels];
        _Pragma("GCC unroll 16") for (uint32_t k = 0; k < kPixels; ++k) {
          s[k] = *(skips >> k & 1 ? &kNoSlider : from);
          from += k + 1 < valid ? rows_.slider_step : 0;
        }
        PutBytes(slot.in.own_s, s);
      }
      slot.in.s = slot.in.own_s;
    }
    rows_.slider += static_cast<ptrdiff_t>(valid) * rows_.slider_step;
    typename Kernel::template State<kPixels> state(slot.in, slot.out);
    RunSteps<Kernel, kPixels>(state);
    ScatterShort(slot, valid);
  }

  // The lanes of a short pass and its skip bytes; lanes past `valid` become
  // colour 0x800000 (their loads repeat the last pixel). Returns the greys among the valid lanes, bit k for lane
  // k. Pointers stop at the last pixel: one add a lane, where a clamped index
  // would be a multiply.
  template <uint32_t kPixels>
  __attribute__((always_inline)) uint32_t GatherShort(Slot<Kernel, kPixels>& slot, uint32_t valid) {
    const uint8_t* p = rows_.colour;
    uint32_t greys = 0;
    {
      const __m128i low = _mm_set1_epi32(0xFFFF), colour = _mm_set1_epi32(0x800000), one = _mm_set1_epi8(1);
      const __m128i limit = _mm_set1_epi32(static_cast<int>(valid));
      __m128i lanes[kPixels / 4];
      _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
#if defined(__SSE4_1__)
        // Bytes 0-1 and 2 of each pixel straight into its lane.
        __m128i loaded = _mm_setzero_si128();
        ForEachLane<4>([&](auto lane) {
          constexpr uint32_t j = decltype(lane)::value;
          uint16_t bg;
          std::memcpy(&bg, p, 2);
          loaded = _mm_insert_epi8(_mm_insert_epi16(loaded, bg, 2 * j), p[2], 4 * j + 2);
          p += k + j + 1 < valid ? Stride() : 0;
        });
#else
        uint32_t w[4];
        _Pragma("GCC unroll 4") for (uint32_t j = 0; j < 4; ++j) {
          w[j] = LoadBgr(p);
          p += k + j + 1 < valid ? Stride() : 0;
        }
        const __m128i loaded = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w[0])), _mm_cvtsi32_si128(static_cast<int>(w[1]))),
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(w[2])), _mm_cvtsi32_si128(static_cast<int>(w[3]))));
#endif
        const __m128i pad = _mm_cmpgt_epi32(limit, _mm_setr_epi32(static_cast<int>(k), static_cast<int>(k + 1),
                                                                   static_cast<int>(k + 2), static_cast<int>(k + 3)));
        const __m128i words = _mm_and_si128(loaded, pad);  // pad: lanes before valid
        const __m128i grey = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(words, _mm_srli_epi32(words, 8)), low),
                                             _mm_setzero_si128());
        lanes[k / 4] = _mm_xor_si128(words, _mm_and_si128(grey, colour));
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(grey, grey), grey);
        const int skip = _mm_cvtsi128_si32(_mm_and_si128(bytes, one));
        std::memcpy(slot.skip + k, &skip, 4);
        greys |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(grey, pad)))) << k;
      }
#if defined(__AVX2__)
      if constexpr (kPixels % 16 == 0) {
        // Whole 256-bit rows, as the AVX2 kernel loads them.
        _Pragma("GCC unroll 4") for (uint32_t k = 0; k < kPixels; k += 8) {
          _mm256_store_si256(reinterpret_cast<__m256i*>(slot.in.bgr + k),
                             _mm256_set_m128i(lanes[k / 4 + 1], lanes[k / 4]));
        }
        return greys;
      }
#endif
      _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
        _mm_store_si128(reinterpret_cast<__m128i*>(slot.in.bgr + k), lanes[k / 4]);
      }
      return greys;
    }
  }

  // The write-back of a short pass: in blend, without greys, bytes 0-1 and 2
  // of each lane straight to its pixel.
  template <uint32_t kPixels>
  __attribute__((always_inline)) void ScatterShort(const Slot<Kernel, kPixels>& slot, uint32_t valid) {
#if defined(__SSE4_1__)
    if constexpr (std::is_same_v<Rows, BlendRows>) {
      if (!slot.any_skip) {
        uint8_t* p = rows_.put;
        _Pragma("GCC unroll 8") for (uint32_t k = 0; k < kPixels; k += 4) {
          const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(slot.out.bgr + k));
          ForEachLane<4>([&](auto lane) {
            constexpr uint32_t j = decltype(lane)::value;
            if (valid == kPixels || k + j < valid) {
              const uint16_t bg = static_cast<uint16_t>(_mm_extract_epi16(words, 2 * j));
              std::memcpy(p, &bg, 2);
              p[2] = static_cast<uint8_t>(_mm_extract_epi8(words, 4 * j + 2));
              p += Stride();
            }
          });
        }
        rows_.put += static_cast<ptrdiff_t>(valid) * Stride();
        return;
      }
    }
#endif
#if defined(__SSE4_1__)
    if constexpr (std::is_same_v<Rows, MergeRows>) {
      if (!slot.any_skip && rows_.alpha_step == 1) {
        // Four pixels of packed output with their alpha bytes a vector, the
        // lanes of a last part group one at a time.
        uint8_t* p = rows_.put;
        const uint8_t* alpha = rows_.alpha;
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
        rows_.put += 4 * valid;
        rows_.alpha += valid;
        return;
      }
    }
#endif
    Scatter<0>(slot, 0, valid);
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
#if defined(__SSE2__) && defined(__x86_64__)
    for (; 2 * j + 1 < kPixels / kPiece; j += 2) {
      _mm_store_si128(reinterpret_cast<__m128i*>(to + kPiece * j),
                      _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(pieces[j])),
                                         _mm_cvtsi64_si128(static_cast<long long>(pieces[j + 1]))));
    }
#endif
    for (; j < kPixels / kPiece; ++j) std::memcpy(to + kPiece * j, &pieces[j], kPiece);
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
