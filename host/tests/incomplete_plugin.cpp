// A library with the plug-in's catalogue exports but no row operations: the
// host must refuse it rather than call through a null pointer.
#include <stdint.h>

#if defined(_WIN32)
#define INCOMPLETE_API extern "C" __declspec(dllexport)
#else
#define INCOMPLETE_API extern "C" __attribute__((visibility("default")))
#endif

INCOMPLETE_API int32_t get_blend_func_count(void) { return 1; }
INCOMPLETE_API const char* get_blend_func_key(int32_t index) { return index == 0 ? "hueh" : nullptr; }
INCOMPLETE_API const char* get_blend_func_name(int32_t) { return ""; }
INCOMPLETE_API void blend(uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t, int32_t, uint32_t, int32_t) {}
