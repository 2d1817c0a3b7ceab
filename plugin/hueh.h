// The plug-in's exported interface, as a host sees it.
#ifndef HUEH_PLUGIN_HUEH_H
#define HUEH_PLUGIN_HUEH_H

#include <stdint.h>

// Every export uses the platform's standard calling convention: stdcall on
// 32-bit Windows (the callee removes its arguments), the default elsewhere.
#if defined(_WIN32)
#define HUEH_CALL __stdcall
#else
#define HUEH_CALL
#endif

// The library builds with hidden symbols; only these five are visible.
#if defined(_WIN32)
#define HUEH_API
#else
#define HUEH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The index of the one blend function, the hue-change slider, and the
// colour modes of blend and merge; any other index or mode does nothing.
enum {
  HUEH_HUE_SLIDER = 0,
  HUEH_MODE_GREY = 1,   // one grey byte a pixel
  HUEH_MODE_COLOUR = 3  // blue, green, red
};

HUEH_API int32_t HUEH_CALL get_blend_func_count(void);
HUEH_API const char* HUEH_CALL get_blend_func_key(int32_t index);
HUEH_API const char* HUEH_CALL get_blend_func_name(int32_t index);
HUEH_API void HUEH_CALL blend(uint8_t* dst, uint32_t position, const uint8_t* slider,
                     uint32_t dst_stride, uint32_t slider_stride, int32_t mode,
                     uint32_t count, int32_t index);
HUEH_API void HUEH_CALL merge(uint8_t* out, uint32_t position, const uint8_t* src,
                     const uint8_t* slider, const uint8_t* alpha,
                     uint32_t src_stride, uint32_t slider_stride,
                     uint32_t alpha_stride, int32_t mode, uint32_t count,
                     int32_t index);

typedef int32_t(HUEH_CALL* hueh_count_fn)(void);
typedef const char*(HUEH_CALL* hueh_key_fn)(int32_t);
typedef const char*(HUEH_CALL* hueh_name_fn)(int32_t);
typedef void(HUEH_CALL* hueh_blend_fn)(uint8_t*, uint32_t, const uint8_t*,
                                       uint32_t, uint32_t, int32_t, uint32_t,
                                       int32_t);
typedef void(HUEH_CALL* hueh_merge_fn)(uint8_t*, uint32_t, const uint8_t*,
                                       const uint8_t*, const uint8_t*,
                                       uint32_t, uint32_t, uint32_t, int32_t,
                                       uint32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif
