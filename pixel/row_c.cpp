// The plain row loops: the reference every faster kernel must match.
#include "hue_rotate.h"
#include "row.h"

namespace hueh {

void BlendRow_C(uint8_t* dst, uint32_t position, const uint8_t* slider,
                uint32_t dst_stride, uint32_t slider_stride, uint32_t count) {
  // Unsigned arithmetic wraps at 2^32 and the loop obeys the wrapped value: position 0xFFFFFFF8,
  // stride 4 and count 3 give end 4, so no pixel is visited. A stride of 0 makes end equal
  // position, again none.
  const uint32_t end = position + count * dst_stride;
  for (uint32_t counter = position; counter < end; counter += dst_stride) {
    const uint8_t b = dst[0], g = dst[1], r = dst[2];
    // A grey pixel is left unwritten and its slider byte unread.
    if (b != g || b != r) {
      const Bgr out = HueRotatePixel(b, g, r, slider[0]);
      dst[0] = out.b;
      dst[1] = out.g;
      dst[2] = out.r;
    }
    dst += Step(dst_stride);
    slider += Step(slider_stride);
  }
}

void MergeRow_C(uint8_t* out, uint32_t position, const uint8_t* src,
                const uint8_t* slider, const uint8_t* alpha,
                uint32_t src_stride, uint32_t slider_stride,
                uint32_t alpha_stride, uint32_t count) {
  const uint32_t end = position + count * src_stride;
  for (uint32_t counter = position; counter < end; counter += src_stride) {
    const uint8_t b = src[0], g = src[1], r = src[2];
    const Bgr px = (b == g && b == r) ? Bgr{b, g, r}
                                      : HueRotatePixel(b, g, r, slider[0]);
    out[0] = px.b;
    out[1] = px.g;
    out[2] = px.r;
    // Read only after the colour bytes are stored, so an alpha row overlapping out yields the new
    // bytes; the order matters.
    out[3] = alpha[0];
    out += 4;
    src += Step(src_stride);
    slider += Step(slider_stride);
    alpha += Step(alpha_stride);
  }
}

// Takes only the first byte of each source pixel, so a src_stride above 1 skips the rest, and
// packs it with alpha into two-byte pixels.
void MergeGreyRow_C(uint8_t* out, uint32_t position, const uint8_t* src,
                    const uint8_t* alpha, uint32_t src_stride,
                    uint32_t alpha_stride, uint32_t count) {
  const uint32_t end = position + count * src_stride;
  for (uint32_t counter = position; counter < end; counter += src_stride) {
    out[0] = src[0];
    out[1] = alpha[0];
    out += 2;
    src += Step(src_stride);
    alpha += Step(alpha_stride);
  }
}

}  // namespace hueh
