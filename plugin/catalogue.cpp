// The constant catalogue: one blend function, the hue-change slider.
#include "hueh.h"
#include "stack_realign.h"

namespace {

constexpr char kKey[] = "hueh";
// "色相変更スライダー" in code page 932 (Shift_JIS), which hosts display as is.
constexpr char kName[] =
    "\x90\x46\x91\x8A\x95\xCF\x8D\x58\x83\x58\x83\x89\x83\x43\x83\x5F\x81\x5B";
constexpr char kEmpty[] = "";

static_assert(sizeof kName == 19, "18 bytes of Shift_JIS and a NUL");

}  // namespace

extern "C" {

HUEH_REALIGN_STACK int32_t HUEH_CALL get_blend_func_count(void) { return 1; }

HUEH_REALIGN_STACK const char* HUEH_CALL get_blend_func_key(int32_t index) {
  return index == 0 ? kKey : nullptr;
}

HUEH_REALIGN_STACK const char* HUEH_CALL get_blend_func_name(int32_t index) {
  return index == 0 ? kName : kEmpty;
}

}  // extern "C"
