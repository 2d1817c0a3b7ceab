// The plug-in's five exports with a blend that takes its time, so that the
// host's work lasts long enough for a progress line; the pixels stay as
// they were.
#include <stdint.h>

#include <chrono>
#include <thread>

#if defined(_WIN32)
#define SLOW_API extern "C" __declspec(dllexport)
#else
#define SLOW_API extern "C" __attribute__((visibility("default")))
#endif

SLOW_API int32_t get_blend_func_count(void) { return 1; }
SLOW_API const char* get_blend_func_key(int32_t index) { return index == 0 ? "hueh" : nullptr; }
SLOW_API const char* get_blend_func_name(int32_t) { return ""; }
SLOW_API void blend(uint8_t*, uint32_t, const uint8_t*, uint32_t, uint32_t, int32_t, uint32_t, int32_t) {
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
}
SLOW_API void merge(uint8_t*, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                    int32_t, uint32_t, int32_t) {}
