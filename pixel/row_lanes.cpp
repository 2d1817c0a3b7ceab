// The scalar half of the vector kernels: walks the run exactly as the plain
// loop does and moves chromatic pixels in and out of lanes.
#include "row_lanes.h"

#include <cstring>

#include "row_counter.h"
#include "row_ops.h"

namespace hueh {

namespace {

// Read in place of the slider byte of a grey pixel, which the plain loop
// never reads.
const uint8_t kNoSlider = 0;

// The address range a walk of `visits` (> 0) pixels of `width` bytes covers.
struct Span {
  uintptr_t lo, hi;
  bool ok;  // false when the walk would wrap around the address space
};

Span SpanOf(const void* first, uint32_t stride, uint32_t visits, uint32_t width) {
  const int64_t step = Step(stride);
  const uint64_t reach = uint64_t{visits - 1} * static_cast<uint64_t>(step < 0 ? -step : step);
  const uintptr_t base = reinterpret_cast<uintptr_t>(first);
  if (reach > UINTPTR_MAX - width) return {0, 0, false};
  const uintptr_t lo = step < 0 ? base - static_cast<uintptr_t>(reach) : base;
  const uintptr_t hi = lo + static_cast<uintptr_t>(reach) + width;
  return {lo, hi, (step >= 0 || lo <= base) && hi > lo};
}

bool Apart(const Span& a, const Span& b) { return a.ok && b.ok && (a.hi <= b.lo || b.hi <= a.lo); }

// Batching reorders reads and writes, which only the plain loop may do when
// pixels overlap each other or another row: then it does the run itself.
bool BlendBatchable(const uint8_t* dst, const uint8_t* slider, uint32_t dst_stride,
                    uint32_t slider_stride, uint32_t visits) {
  const int64_t step = Step(dst_stride);
  if (step > -3 && step < 3) return false;
  return Apart(SpanOf(dst, dst_stride, visits, 3), SpanOf(slider, slider_stride, visits, 1));
}

bool MergeBatchable(const uint8_t* out, const uint8_t* src, const uint8_t* slider,
                    const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                    uint32_t alpha_stride, uint32_t visits) {
  const Span o = SpanOf(out, 4, visits, 4);
  return Apart(o, SpanOf(src, src_stride, visits, 3)) &&
         Apart(o, SpanOf(slider, slider_stride, visits, 1)) &&
         Apart(o, SpanOf(alpha, alpha_stride, visits, 1));
}

// Bytes 0 to 2 of a pixel as b | g << 8 | r << 16, in two loads.
uint32_t LoadBgr(const uint8_t* p) {
  uint16_t bg;
  std::memcpy(&bg, p, 2);
  return uint32_t{bg} | uint32_t{p[2]} << 16;
}

bool Chromatic(uint32_t bgr) { return ((bgr ^ bgr >> 8) & 0xFFFFu) != 0; }

void WriteBack(uint8_t* const* at, const uint32_t* bgr, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t bg = static_cast<uint16_t>(bgr[i]);
    std::memcpy(at[i], &bg, 2);
    at[i][2] = static_cast<uint8_t>(bgr[i] >> 16);
  }
}

}  // namespace

void BlendRowLanes(HueLanesFn lanes, uint8_t* dst, uint32_t position, const uint8_t* slider,
                   uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, dst_stride, count);
  if (visits == 0) return;
  if (visits == 1) {
    // Hosts often call for one pixel: the shortest way, in the plain order.
    const uint32_t bgr_in = LoadBgr(dst);
    if (!Chromatic(bgr_in)) return;
    const uint32_t word = bgr_in | uint32_t{slider[0]} << 24;
    uint32_t bgr;
    lanes(&word, &bgr, 1);
    WriteBack(&dst, &bgr, 1);
    return;
  }
  if (!BlendBatchable(dst, slider, dst_stride, slider_stride, visits)) {
    BlendRow_C(dst, position, slider, dst_stride, slider_stride, count);
    return;
  }
  uint32_t in[kLaneBatch], bgr[kLaneBatch];
  uint8_t* at[kLaneBatch];
  uint32_t n = 0;
  for (uint32_t k = 0; k < visits; ++k) {
    const uint32_t bgr_in = LoadBgr(dst);
    const bool chromatic = Chromatic(bgr_in);
    // Every pixel takes the next slot; only a chromatic one keeps it.
    const uint8_t* s = chromatic ? slider : &kNoSlider;
    in[n] = bgr_in | uint32_t{*s} << 24;
    at[n] = dst;
    n += chromatic;
    if (n == kLaneBatch) {
      lanes(in, bgr, n);
      WriteBack(at, bgr, n);
      n = 0;
    }
    dst += Step(dst_stride);
    slider += Step(slider_stride);
  }
  if (n > 0) {
    lanes(in, bgr, n);
    WriteBack(at, bgr, n);
  }
}

void MergeRowLanes(HueLanesFn lanes, uint8_t* out, uint32_t position, const uint8_t* src,
                   const uint8_t* slider, const uint8_t* alpha, uint32_t src_stride,
                   uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  const uint32_t visits = CounterVisits(position, src_stride, count);
  if (visits == 0) return;
  if (visits == 1) {
    const uint32_t bgr_in = LoadBgr(src);
    uint32_t bgr = bgr_in;
    if (Chromatic(bgr_in)) {
      const uint32_t word = bgr_in | uint32_t{slider[0]} << 24;
      lanes(&word, &bgr, 1);
    }
    const uint32_t pixel = bgr | uint32_t{alpha[0]} << 24;
    std::memcpy(out, &pixel, 4);
    return;
  }
  if (!MergeBatchable(out, src, slider, alpha, src_stride, slider_stride, alpha_stride, visits)) {
    MergeRow_C(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
    return;
  }
  uint32_t in[kLaneBatch], bgr[kLaneBatch];
  uint8_t* at[kLaneBatch];
  uint32_t n = 0;
  for (uint32_t k = 0; k < visits; ++k) {
    const uint32_t bgr_in = LoadBgr(src);
    const bool chromatic = Chromatic(bgr_in);
    // The grey result in full; a chromatic pixel's colour bytes follow later.
    const uint32_t word = bgr_in | uint32_t{alpha[0]} << 24;
    std::memcpy(out, &word, 4);
    const uint8_t* s = chromatic ? slider : &kNoSlider;
    in[n] = bgr_in | uint32_t{*s} << 24;
    at[n] = out;
    n += chromatic;
    if (n == kLaneBatch) {
      lanes(in, bgr, n);
      WriteBack(at, bgr, n);
      n = 0;
    }
    out += 4;
    src += Step(src_stride);
    slider += Step(slider_stride);
    alpha += Step(alpha_stride);
  }
  if (n > 0) {
    lanes(in, bgr, n);
    WriteBack(at, bgr, n);
  }
}

}  // namespace hueh
