#include "row_counter.h"

namespace hueh {

namespace {
constexpr uint64_t kWrap = uint64_t{1} << 32;
}  // namespace

// The counter moves in straight segments between wraps past 2^32 (or below
// 0 for strides of 2^31 and above, taken as steps back); each segment is
// counted in closed form, so a run costs a few divisions, not a loop.
uint32_t CounterVisits(uint32_t position, uint32_t stride, uint32_t count) {
  const uint32_t end = position + count * stride;
  if (position >= end) return 0;  // also every stride of 0
  if (position + uint64_t{count} * stride < kWrap) return count;

  uint64_t visits = 0;
  uint64_t c = position;  // always below end here
  if (stride < 0x80000000u) {
    while (visits < count) {
      // Steps to reach end, and to pass 2^32; the end comes first or with it.
      const uint64_t to_end = (end - c + stride - 1) / stride;
      const uint64_t to_wrap = (kWrap - c + stride - 1) / stride;
      if (to_end < to_wrap) return static_cast<uint32_t>(visits + to_end < count ? visits + to_end : count);
      visits += to_wrap;
      c = c + to_wrap * stride - kWrap;
      if (c >= end) break;
    }
  } else {
    const uint64_t back = kWrap - stride;
    while (visits < count) {
      // Going down from below end stays below end until it drops under 0.
      const uint64_t to_wrap = c / back + 1;
      visits += to_wrap;
      c = c + kWrap - to_wrap * back;
      if (c >= end) break;
    }
  }
  return static_cast<uint32_t>(visits < count ? visits : count);
}

}  // namespace hueh
