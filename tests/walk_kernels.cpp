/*
 * Builds a row kernel that runs the shared lane walk but computes each pixel with the scalar
 * HueRotatePixel. A pass unpacks its packed pixels into byte arrays held in a State, turns them in
 * two halves and packs the results into the pass output. The steps talk to each other only through
 * that State, so they must run in order 0 to 3. Tests get the kernel through a table of blend and
 * merge entry points.
 */
#include "walk_kernels.h"

#include "hue_rotate.h"
#define HUEH_ISA walk_test
#include "lane_walk.h"

namespace hueh {
namespace walk_test {
namespace {

template <uint32_t kPixels>
struct State {
  State(const PassIn<kPixels>& in, PassOut<kPixels>& out) : in(in), out(out) {}
  const PassIn<kPixels>& in;
  PassOut<kPixels>& out;
  uint8_t b[kPixels], g[kPixels], r[kPixels], s[kPixels];
  Bgr turned[kPixels];
};

template <uint32_t kPixels>
void Load(State<kPixels>& st) {
  for (uint32_t k = 0; k < kPixels; ++k) {
    st.b[k] = static_cast<uint8_t>(st.in.bgr[k]);
    st.g[k] = static_cast<uint8_t>(st.in.bgr[k] >> 8);
    st.r[k] = static_cast<uint8_t>(st.in.bgr[k] >> 16);
    st.s[k] = st.in.s[k];
  }
}

// Half kHalf of the lanes: the turn in two steps, so that the walk has one
// more step to work between.
template <int kHalf, uint32_t kPixels>
void Turn(State<kPixels>& st) {
  // For 32 pixels half 0 covers 0 to 15 and half 1 covers 16 to 31; for a single pixel half 0 is
  // empty and half 1 does it.
  for (uint32_t k = kHalf * kPixels / 2; k < (kHalf + 1) * kPixels / 2; ++k) {
    st.turned[k] = HueRotatePixel(st.b[k], st.g[k], st.r[k], st.s[k]);
  }
}

template <uint32_t kPixels>
void Store(State<kPixels>& st) {
  for (uint32_t k = 0; k < kPixels; ++k) {
    const Bgr& t = st.turned[k];
    st.out.bgr[k] = uint32_t{t.b} | uint32_t{t.g} << 8 | uint32_t{t.r} << 16;
  }
}

// The walk's own moves, and four steps: load, the turn in two halves, store.
struct WordsKernel : PlainMoves {
  static constexpr uint32_t kPass = 32, kGroup = 4;
  // Qualified, because inside this struct the plain name State means the alias itself.
  template <uint32_t kPixels>
  using State = walk_test::State<kPixels>;
  // Must match the branches of Step: a fifth step would reach Turn<3>, which indexes past the
  // arrays.
  template <uint32_t kPixels>
  static constexpr int kSteps = 4;
  template <int k, uint32_t kPixels>
  static void Step(State<kPixels>& st) {
    if constexpr (k == 0) {
      Load(st);
    } else if constexpr (k == 3) {
      Store(st);
    } else {
      Turn<k - 1>(st);
    }
  }
  // Returns the layout Store writes: blue in the low byte, then green, then red, with the top byte
  // 0.
  static uint32_t One(uint32_t b, uint32_t g, uint32_t r, uint8_t s) {
    const Bgr t = HueRotatePixel(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r), s);
    return uint32_t{t.b} | uint32_t{t.g} << 8 | uint32_t{t.r} << 16;
  }
};

template <class Kernel>
void Blend(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride, uint32_t slider_stride,
           uint32_t count) {
  BlendRowOn<Kernel>(dst, position, slider, dst_stride, slider_stride, count);
}

template <class Kernel>
void Merge(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha,
           uint32_t src_stride, uint32_t slider_stride, uint32_t alpha_stride, uint32_t count) {
  MergeRowOn<Kernel>(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, count);
}

bool Always() { return true; }

const RowKernels kWalkKernels[] = {
    {"walk, words", Always, Blend<WordsKernel>, Merge<WordsKernel>},
};

}  // namespace
}  // namespace walk_test
}  // namespace hueh

namespace hueh_test {

// The table is static, so the caller frees nothing; count must point to writable storage.
const hueh::RowKernels* WalkKernels(std::size_t* count) {
  *count = sizeof hueh::walk_test::kWalkKernels / sizeof hueh::walk_test::kWalkKernels[0];
  return hueh::walk_test::kWalkKernels;
}

}  // namespace hueh_test
