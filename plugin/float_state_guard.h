// The host's thread may come with any SSE rounding mode, unmasked exceptions
// or flush-to-zero; the colour arithmetic is only exact in the default state.
#ifndef HUEH_PLUGIN_FLOAT_STATE_GUARD_H
#define HUEH_PLUGIN_FLOAT_STATE_GUARD_H

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace hueh {

#if defined(__SSE__)
// Sets MXCSR to round to nearest with every exception masked (and no
// flush-to-zero) for its scope, then puts back the host's value, status
// flags included. The x87 control word needs no care: doubles are SSE2 here.
// The work it guards must stay an out-of-line call, so that the compiler
// cannot move it across the register writes.
//
// Reading and writing MXCSR wait for the arithmetic around them, which costs
// more than a one-pixel run, so they are left out where they change nothing:
// MXCSR is written only when its control bits differ (the status flags
// change no result), and put back only when the work may have changed it.
// The colour arithmetic of every kernel raises no flag but inexact (the row
// test RaiseNoFlagButInexact holds each kernel of the table to it), so a
// host in this state whose inexact flag is already set (the usual case)
// finds it unchanged.
class FloatStateGuard {
 public:
  static constexpr unsigned kExactState = 0x1F80;
  static constexpr unsigned kStatusFlags = 0x3F;
  static constexpr unsigned kInexactFlag = 0x20;

  FloatStateGuard() : saved_(_mm_getcsr()), kept_((saved_ & ~kStatusFlags) == kExactState) {
    if (!kept_) _mm_setcsr(kExactState);
  }
  ~FloatStateGuard() {
    if (!kept_ || (saved_ & kInexactFlag) == 0) _mm_setcsr(saved_);
  }
  FloatStateGuard(const FloatStateGuard&) = delete;
  FloatStateGuard& operator=(const FloatStateGuard&) = delete;

 private:
  const unsigned saved_;
  const bool kept_;  // the control bits were already exact
};
#else
// Processors without SSE keep the caller's state.
class FloatStateGuard {};
#endif

}  // namespace hueh

#endif
