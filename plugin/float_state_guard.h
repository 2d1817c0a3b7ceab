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
class FloatStateGuard {
 public:
  static constexpr unsigned kExactState = 0x1F80;

  FloatStateGuard() : saved_(_mm_getcsr()) { _mm_setcsr(kExactState); }
  ~FloatStateGuard() { _mm_setcsr(saved_); }
  FloatStateGuard(const FloatStateGuard&) = delete;
  FloatStateGuard& operator=(const FloatStateGuard&) = delete;

 private:
  const unsigned saved_;
};
#else
// Processors without SSE keep the caller's state.
class FloatStateGuard {};
#endif

}  // namespace hueh

#endif
