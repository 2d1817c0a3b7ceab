// Row layouts for the row tests: where each pointer of a run stands for its
// k-th pixel, with strides of 2^31 and above stepping backwards.
#ifndef HUEH_TESTS_ROW_WALK_H
#define HUEH_TESTS_ROW_WALK_H

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <cstdint>

namespace hueh_test {

constexpr uint32_t Back(uint32_t bytes) { return 0u - bytes; }

// At least the pixels of any kernel's widest pass: the row tests sweep every
// run length past three of them.
constexpr uint32_t kWidestPass = 32;

// One pointer's walk over `pixels` pixels of `width` bytes at `stride`.
struct Walk {
  Walk(uint32_t stride, uint32_t pixels, std::ptrdiff_t width)
      : step(static_cast<int32_t>(stride)),
        span(static_cast<std::ptrdiff_t>(std::max<uint32_t>(pixels, 1) - 1) * std::abs(step)),
        first(step < 0 ? span : 0),
        size(static_cast<std::size_t>(span + width)) {}

  std::ptrdiff_t Offset(uint32_t k) const { return first + static_cast<std::ptrdiff_t>(k) * step; }

  std::ptrdiff_t step;
  std::ptrdiff_t span;
  std::ptrdiff_t first;  // offset of pixel 0 in a buffer of `size` bytes
  std::size_t size;
};

// A run's arguments and how many pixels the row counter visits.
struct RowCase {
  const char* name;
  uint32_t position;
  uint32_t count;
  uint32_t stride;
  uint32_t slider_stride;
  uint32_t alpha_stride;
  uint32_t visits;
};

// The row-counter behaviours every row operation shares.
inline const RowCase kRowCases[] = {
    {"3-byte pixels", 0, 7, 3, 1, 1, 7},
    {"4-byte pixels keep their fourth byte", 0, 9, 4, 4, 4, 9},
    {"odd strides", 5, 6, 5, 2, 3, 6},
    {"count 0", 0, 0, 3, 1, 1, 0},
    {"colour stride 0 visits nothing", 0, 5, 0, 1, 1, 0},
    {"slider stride 0 reuses one slider byte", 0, 8, 3, 0, 1, 8},
    {"end wraps below position", 0xFFFFFF00u, 100, 4, 1, 1, 0},
    {"same run from position 0", 0, 100, 4, 1, 1, 100},
    {"end wraps to exactly 0", 0xFFFFFFF8u, 2, 4, 1, 1, 0},
    {"run up to just below 2^32", 0xFFFFFFF4u, 2, 4, 1, 1, 2},
    {"backward stride", 10, 5, Back(3), Back(1), Back(2), 4},
    {"backward slider only", 0, 6, 3, Back(1), 1, 6},
};

}  // namespace hueh_test

#endif
