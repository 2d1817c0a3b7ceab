/*
 * Looks up the plug-in's blend function and applies it to a band, one row per call, with the rows
 * split into blocks by ForEachRowBlock. Without merging, the plug-in changes the base rows in
 * place; with merging, it reads base, slider and alpha and fills separate output rows. Blocks
 * write to disjoint rows and to their own parts of scratch_, but scratch_ belongs to the object,
 * so one compositor must not have two Runs going at once.
 */
#include "pipeline/composite.h"

#include <cstring>

#include "host_error.h"
#include "pipeline/row_threads.h"

namespace huehost {

// The first match wins, and entries with a null key are skipped.
int32_t FindHueSlider(const hueh::PluginExports& plugin) {
  const int32_t count = plugin.get_blend_func_count();
  for (int32_t i = 0; i < count; ++i) {
    const char* key = plugin.get_blend_func_key(i);
    if (key && std::strcmp(key, "hueh") == 0) return i;
  }
  throw HostError("the plug-in offers no blend function with key \"hueh\"");
}

// The plug-in table is kept by reference, so it must outlive the compositor.
RowCompositor::RowCompositor(const hueh::PluginExports& plugin, int32_t index, bool merge, const ImageFormat& base,
                             int slider_channels, int alpha_channels)
    : plugin_(plugin),
      index_(index),
      merge_(merge),
      base_(base),
      output_(base),
      slider_channels_(slider_channels),
      alpha_channels_(alpha_channels) {
  if (merge_) output_.channels = base.colour() ? 4 : 2;
}

void RowCompositor::Run(uint8_t* base, const uint8_t* slider, const uint8_t* alpha, uint8_t* out, uint32_t count,
                        ThreadPool& pool, unsigned threads) {
  const int32_t mode = base_.colour() ? HUEH_MODE_COLOUR : HUEH_MODE_GREY;
  const uint32_t width = base_.width;
  const std::size_t base_bytes = base_.row_bytes();
  const std::size_t slider_bytes = static_cast<std::size_t>(width) * slider_channels_;
  // Strides count bytes from one pixel to the next, which equals the channel count for packed
  // rows.
  const uint32_t base_stride = static_cast<uint32_t>(base_.channels);
  const uint32_t slider_stride = static_cast<uint32_t>(slider_channels_);
  if (!merge_) {
    ForEachRowBlock(pool, static_cast<int>(count), threads, [&](unsigned, int begin, int end) {
      for (int y = begin; y < end; ++y) {
        plugin_.blend(base + y * base_bytes, 0, slider + y * slider_bytes, base_stride, slider_stride, mode, width,
                      index_);
      }
    });
    return;
  }

  static const uint8_t kOpaque = 255;
  const std::size_t alpha_bytes = static_cast<std::size_t>(width) * alpha_channels_;
  const std::size_t out_bytes = output_.row_bytes();
  // In grey mode the plug-in steps the alpha row by the slider's stride, so
  // each block of rows lays its alpha out that way in a buffer of its own.
  const std::size_t laid_out = mode == HUEH_MODE_GREY ? (width - 1) * static_cast<std::size_t>(slider_stride) + 1 : 0;
  // Resized before any block starts, since growing could move the memory under a running one.
  // RowBlocks gives the same count that ForEachRowBlock will use.
  scratch_.resize(laid_out * RowBlocks(static_cast<int>(count), threads));

  ForEachRowBlock(pool, static_cast<int>(count), threads, [&](unsigned block, int begin, int end) {
    uint8_t* row_alpha = scratch_.data() + block * laid_out;
    for (int y = begin; y < end; ++y) {
      const uint8_t* base_row = base + y * base_bytes;
      const uint8_t* first = &kOpaque;
      // A stride of 0 makes every pixel read the one opaque byte.
      uint32_t stride = 0;
      if (alpha_channels_) {
        first = alpha + y * alpha_bytes;
        stride = static_cast<uint32_t>(alpha_channels_);
      } else if (base_.has_alpha()) {
        first = base_row + (base_.channels - 1);
        stride = base_stride;
      }
      if (mode == HUEH_MODE_GREY) {
        // With a slider stride of 3 and a one-channel alpha layer, pixel 2 is copied from first[2]
        // to row_alpha[6].
        for (uint32_t x = 0; x < width; ++x) row_alpha[x * slider_stride] = first[x * stride];
        first = row_alpha;
        stride = slider_stride;  // the row_alpha layout; the plug-in steps by the slider stride here anyway
      }
      plugin_.merge(out + y * out_bytes, 0, base_row, slider + y * slider_bytes, first, base_stride, slider_stride,
                    stride, mode, width, index_);
    }
  });
}

}  // namespace huehost
