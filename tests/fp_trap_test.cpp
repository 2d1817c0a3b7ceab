// Some hosts run with floating-point exceptions unmasked; one trap in the
// plug-in kills the host. Every kernel and both exports run with
// divide-by-zero, invalid and overflow unmasked over grey and colour rows.
#include <gtest/gtest.h>

#include <fenv.h>
#include <xmmintrin.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(_WIN32)
#include <float.h>
#endif

#include "plugin_under_test.h"
#include "row_kernels.h"

namespace {

using hueh_test::Plugin;

constexpr int kTrapped = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
// The same three in MXCSR's mask bits.
constexpr unsigned kSseMasks = 0x0200 | 0x0080 | 0x0400;

// The step that was running when the trap came, for the message.
const char* volatile g_step = "";

// The trap is synchronous, raised by a row loop, so stdio is not busy. (On
// Windows it may instead end the program as an unhandled exception.)
extern "C" void OnTrap(int) {
  std::fprintf(stderr, "floating-point trap in %s\n", g_step);
  std::_Exit(1);
}

// Unmasks the three exceptions for its scope, in SSE and x87 alike.
class UnmaskedTraps {
 public:
  UnmaskedTraps() : previous_(std::signal(SIGFPE, OnTrap)), mxcsr_(_mm_getcsr()) {
    feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
    feenableexcept(kTrapped);
#elif defined(_WIN32)
    control_ = _controlfp(0, 0);
    _controlfp(control_ & ~static_cast<unsigned>(_EM_ZERODIVIDE | _EM_INVALID | _EM_OVERFLOW),
               _MCW_EM);
#endif
    _mm_setcsr(_mm_getcsr() & ~kSseMasks);
  }
  ~UnmaskedTraps() {
#if defined(_WIN32)
    _controlfp(control_, _MCW_EM);
#endif
    _mm_setcsr(mxcsr_);
#if defined(__GLIBC__)
    fedisableexcept(kTrapped);
#endif
    std::signal(SIGFPE, previous_);
  }

 private:
  void (*previous_)(int);
  unsigned mxcsr_;
#if defined(_WIN32)
  unsigned control_;
#endif
};

// Every combination of channel values at and next to the ends of the range,
// the sector borders and the middle: greys, ties at the maximum, one-step
// saturations.
std::vector<uint8_t> EdgePixels(std::size_t width) {
  static const uint8_t kValues[] = {0, 1, 2, 85, 127, 128, 129, 170, 253, 254, 255};
  std::vector<uint8_t> row;
  for (uint8_t b : kValues) {
    for (uint8_t g : kValues) {
      for (uint8_t r : kValues) {
        row.insert(row.end(), {b, g, r});
        row.resize(row.size() + width - 3, 0xEE);
      }
    }
  }
  return row;
}

// Every grey, with the bytes past the third of a wider pixel grey as well.
std::vector<uint8_t> GreyPixels(std::size_t width) {
  std::vector<uint8_t> row(width * 256);
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i / width);
  return row;
}

std::vector<uint8_t> Sliders(std::size_t n) {
  std::vector<uint8_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return s;
}

TEST(FloatingPointTraps, NoKernelOrExportRaisesOne) {
  std::size_t n_kernels = 0;
  const hueh::RowKernels* kernels = hueh::AllRowKernels(&n_kernels);
  for (const uint32_t width : {3u, 4u}) {
    const std::vector<uint8_t> edges = EdgePixels(width);
    const uint32_t count = static_cast<uint32_t>(edges.size() / width);
    const std::vector<uint8_t> greys = GreyPixels(width);
    const std::vector<uint8_t> sliders = Sliders(count), alpha(count, 200);
    std::vector<uint8_t> out(4 * count);

    UnmaskedTraps traps;
    for (const std::vector<uint8_t>* rows : {&edges, &greys}) {
      const uint32_t n = static_cast<uint32_t>(rows->size() / width);
      for (std::size_t k = 0; k < n_kernels; ++k) {
        if (!kernels[k].supported()) continue;
        g_step = kernels[k].name;
        // Every slider byte on every pixel, one slider byte per run.
        for (int s = 0; s < 256; ++s) {
          const uint8_t slider = static_cast<uint8_t>(s);
          std::vector<uint8_t> dst = *rows;
          kernels[k].blend(dst.data(), 0, &slider, width, 0, n);
          kernels[k].merge(out.data(), 0, rows->data(), &slider, alpha.data(), width, 0, 1, n);
        }
      }
      g_step = "the exports";
      std::vector<uint8_t> dst = *rows;
      for (const int32_t mode : {3, 1}) {
        Plugin().blend(dst.data(), 0, sliders.data(), width, 1, mode, n, HUEH_HUE_SLIDER);
        Plugin().merge(out.data(), 0, rows->data(), sliders.data(), alpha.data(), width, 1, 1, mode,
                       n, HUEH_HUE_SLIDER);
      }
    }
    EXPECT_EQ(fetestexcept(kTrapped), 0) << "a trapped exception was raised without a signal";
  }
}

}  // namespace
