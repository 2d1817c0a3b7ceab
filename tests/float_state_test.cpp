// A host calls in with whatever floating-point state its thread has: other
// rounding modes, unmasked exceptions, flush-to-zero, x87 precision. The
// results must be the bytes of the default state, and the host must find its
// state as it left it.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <float.h>
#endif

#include "guarded_buffer.h"
#include "plugin_under_test.h"

namespace {

using hueh_test::ByteSource;
using hueh_test::Plugin;

// MXCSR fields.
constexpr unsigned kRoundTowardZero = 0x6000;
constexpr unsigned kRoundingBits = 0x6000;
constexpr unsigned kExceptionMasks = 0x1F80;
constexpr unsigned kFlushToZero = 0x8000;
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kInexactFlag = 0x0020;

// Everything of the thread's state that a host may have changed.
struct ThreadState {
  unsigned mxcsr;
#if defined(_WIN32)
  unsigned control;  // _controlfp's view: x87 precision, rounding, masks
#else
  int rounding;     // fegetround()
  int exceptions;   // fegetexcept(): the enabled traps
#endif
  bool operator==(const ThreadState& o) const {
#if defined(_WIN32)
    return mxcsr == o.mxcsr && control == o.control;
#else
    return mxcsr == o.mxcsr && rounding == o.rounding && exceptions == o.exceptions;
#endif
  }
};

std::ostream& operator<<(std::ostream& os, const ThreadState& s) {
  os << std::hex << "MXCSR 0x" << s.mxcsr;
#if defined(_WIN32)
  os << ", control 0x" << s.control;
#else
  os << ", rounding 0x" << s.rounding << ", traps 0x" << s.exceptions;
#endif
  return os << std::dec;
}

// Reads registers only: safe to call while traps are enabled.
ThreadState Capture() {
#if defined(_WIN32)
  return {_mm_getcsr(), _controlfp(0, 0)};
#else
  return {_mm_getcsr(), fegetround(), fegetexcept()};
#endif
}

// The whole environment, to put back after each case.
class SavedEnvironment {
 public:
  SavedEnvironment() : mxcsr_(_mm_getcsr()) {
#if defined(_WIN32)
    control_ = _controlfp(0, 0);
#else
    fegetenv(&env_);
#endif
  }
  ~SavedEnvironment() {
#if defined(_WIN32)
#if defined(__i386__)
    _controlfp(control_, _MCW_PC | _MCW_RC | _MCW_EM);
#endif
#else
    fesetenv(&env_);
#endif
    _mm_setcsr(mxcsr_);
  }

 private:
  unsigned mxcsr_;
#if defined(_WIN32)
  unsigned control_;
#else
  fenv_t env_;
#endif
};

void SetMxcsr(unsigned set, unsigned clear) { _mm_setcsr((_mm_getcsr() & ~clear) | set); }

// Every trap on, rounding toward zero, denormals flushed, a sticky flag set.
void HostileMxcsr() {
  SetMxcsr(kRoundTowardZero | kFlushToZero | kDenormalsAreZero | kInexactFlag,
           kRoundingBits | kExceptionMasks);
}

struct HostState {
  const char* name;
  void (*enter)();
};

const HostState kHostStates[] = {
#if defined(_WIN32)
#if defined(__i386__)
    {"x87 24-bit precision", [] { _controlfp(_PC_24, _MCW_PC); }},
    {"x87 24-bit precision, rounding toward zero, MXCSR toward zero",
     [] {
       _controlfp(_PC_24 | _RC_CHOP, _MCW_PC | _MCW_RC);
       SetMxcsr(kRoundTowardZero, kRoundingBits);
     }},
#endif
    {"MXCSR toward zero", [] { SetMxcsr(kRoundTowardZero, kRoundingBits); }},
#else
    {"fesetround toward zero", [] { fesetround(FE_TOWARDZERO); }},
    {"feenableexcept all", [] { feenableexcept(FE_ALL_EXCEPT); }},
    {"toward zero with every trap enabled",
     [] {
       fesetround(FE_TOWARDZERO);
       feenableexcept(FE_ALL_EXCEPT);
     }},
#endif
    {"MXCSR every trap, toward zero, flush to zero, inexact flag", HostileMxcsr},
};

// Chromatic pixels of every kind, a slider byte for each, an alpha row.
struct Rows {
  explicit Rows(uint32_t n) : count(n), colour(4 * n), slider(n), alpha(n) {
    ByteSource source(77);
    for (uint8_t& b : colour) b = source.Next();
    for (uint8_t& b : slider) b = source.Next();
    for (uint8_t& b : alpha) b = source.Next();
  }
  uint32_t count;
  std::vector<uint8_t> colour, slider, alpha;
};

// What blend, colour merge and grey merge make of the rows.
struct Results {
  explicit Results(const Rows& rows)
      : blended(rows.colour), merged(4 * rows.count, 0xA5), merged_grey(2 * rows.count, 0x5A) {}
  std::vector<uint8_t> blended, merged, merged_grey;
};

// The first differing byte, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Calls only: nothing here computes in floating point while the host's state
// is in force.
void RunExports(const Rows& rows, Results& r, ThreadState* after_blend, ThreadState* after_merge) {
  Plugin().blend(r.blended.data(), 0, rows.slider.data(), 4, 1, HUEH_MODE_COLOUR, rows.count, HUEH_HUE_SLIDER);
  *after_blend = Capture();
  Plugin().merge(r.merged.data(), 0, rows.colour.data(), rows.slider.data(), rows.alpha.data(), 4,
                 1, 1, HUEH_MODE_COLOUR, rows.count, HUEH_HUE_SLIDER);
  Plugin().merge(r.merged_grey.data(), 0, rows.colour.data(), rows.slider.data(),
                 rows.alpha.data(), 4, 1, 1, HUEH_MODE_GREY, rows.count, HUEH_HUE_SLIDER);
  *after_merge = Capture();
}

TEST(FloatState, HostStateChangesNoByteAndSurvivesTheCall) {
  const Rows rows(1000);
  Results want(rows);
  ThreadState ignored;
  RunExports(rows, want, &ignored, &ignored);

  for (const HostState& state : kHostStates) {
    SCOPED_TRACE(state.name);
    Results got(rows);
    ThreadState set, after_blend, after_merge;
    {
      const SavedEnvironment saved;
      state.enter();
      set = Capture();
      RunExports(rows, got, &after_blend, &after_merge);
    }
    EXPECT_EQ(after_blend, set);
    EXPECT_EQ(after_merge, set);
    EXPECT_EQ(FirstDifference(got.blended, want.blended), -1) << "blend";
    EXPECT_EQ(FirstDifference(got.merged, want.merged), -1) << "colour merge";
    EXPECT_EQ(FirstDifference(got.merged_grey, want.merged_grey), -1) << "grey merge";
  }
}

TEST(FloatState, HostStatesReallyDifferFromTheDefault) {
  // Guards the test above against a state that silently failed to apply.
  // Emulators such as valgrind keep no exception masks: they are reported
  // as skipped rather than failed.
  const ThreadState normal = Capture();
  std::string not_kept;
  for (const HostState& state : kHostStates) {
    SCOPED_TRACE(state.name);
    ThreadState set;
    {
      const SavedEnvironment saved;
      state.enter();
      set = Capture();
    }
    if (set == normal) not_kept += std::string(" [") + state.name + "]";
    EXPECT_EQ(Capture(), normal) << "the environment was not put back";
  }
  if (!not_kept.empty()) GTEST_SKIP() << "this machine does not keep:" << not_kept;
}

}  // namespace
