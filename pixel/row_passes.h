// How a kernel cuts a run into passes, two stages deep: the next pass's
// front (loads, channels, hue, divisions) comes before this one's back
// (doubles, placement, store), so that the scheduler finds them side by
// side (AVX-512 4-byte blend rows went from 0.94 to 0.78 ns a pixel against
// one pass at a time). No instruction-set code: the SSE2, SSE4.1 and AVX-512
// kernels include it with their own flags, with internal linkage (AVX2 takes
// its full passes two at a time, in a loop of its own).
#ifndef HUEH_PIXEL_ROW_PASSES_H
#define HUEH_PIXEL_ROW_PASSES_H

#include <cstdint>

namespace hueh {
namespace {

// `left` pixels in passes of kLanes. front(n, whole) takes the next n
// pixels, kWhole(left) saying whether the vector of the `left` pixels still
// to come may be loaded whole, which it always may from kWholeFrom left;
// back(pass) writes a pass out. Full passes run in a loop of their own, with
// n and whole constants, then the last one or two.
template <uint32_t kLanes, uint32_t kWholeFrom, bool (*kWhole)(uint32_t), class FrontFn, class BackFn>
__attribute__((always_inline)) inline void TwoStages(uint32_t left, const FrontFn& front, const BackFn& back) {
  const uint32_t first = left < kLanes ? left : kLanes;
  auto pass = front(first, kWhole(left));
  left -= first;
  for (; left >= kWholeFrom; left -= kLanes) {
    const auto next = front(kLanes, true);
    back(pass);
    pass = next;
  }
  while (left > 0) {
    const uint32_t n = left < kLanes ? left : kLanes;
    const auto next = front(n, kWhole(left));
    left -= n;
    back(pass);
    pass = next;
  }
  back(pass);
}

}  // namespace
}  // namespace hueh

#endif
