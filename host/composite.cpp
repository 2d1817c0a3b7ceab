/*
 * Feeds images row by row to the plug-in's blend and merge functions, with blocks of rows shared
 * out among threads. FindHueSlider supplies the index that both operations pass on, and the base
 * image alone decides between grey and colour mode. Blending overwrites the base, while merging
 * fills a new image.
 */
#include "composite.h"

#include <cstring>
#include <vector>

#include "host_error.h"
#include "row_threads.h"

namespace huehost {

namespace {

constexpr int32_t kGreyMode = 1;
constexpr int32_t kColourMode = 3;

int32_t ModeOf(const Image& image) { return image.colour() ? kColourMode : kGreyMode; }

// Pixels are interleaved bytes, so the channel count is also the distance from one pixel to the
// next.
uint32_t Stride(const Image& image) { return static_cast<uint32_t>(image.channels); }

}  // namespace

int32_t FindHueSlider(const hueh::PluginExports& plugin) {
  const int32_t count = plugin.get_blend_func_count();
  for (int32_t i = 0; i < count; ++i) {
    const char* key = plugin.get_blend_func_key(i);
    // A null key is skipped, since strcmp must not be given one.
    if (key && std::strcmp(key, "hueh") == 0) return i;
  }
  throw HostError("the plug-in offers no blend function with key \"hueh\"");
}

void BlendImage(const hueh::PluginExports& plugin, int32_t index, Image& base, const Image& slider,
                unsigned threads) {
  const int32_t mode = ModeOf(base);
  const uint32_t width = static_cast<uint32_t>(base.width);
  ForEachRowBlock(base.height, threads, [&](unsigned, int begin, int end) {
    for (int y = begin; y < end; ++y) {
      plugin.blend(base.row(y), 0, slider.row(y), Stride(base), Stride(slider), mode, width, index);
    }
  });
}

Image MergeImage(const hueh::PluginExports& plugin, int32_t index, const Image& base,
                 const Image& slider, const Image* alpha, unsigned threads) {
  const int32_t mode = ModeOf(base);
  // The result has an alpha channel even where base has none.
  Image out(base.width, base.height, base.colour() ? 4 : 2);
  const uint32_t width = static_cast<uint32_t>(base.width);
  const uint32_t slider_stride = Stride(slider);
  static const uint8_t kOpaque = 255;

  // Where row y's alpha bytes start and how far apart they lie.
  const auto alpha_source = [&](int y, const uint8_t*& first, uint32_t& stride) {
    if (alpha) {
      first = alpha->row(y);
      stride = Stride(*alpha);
    } else if (base.has_alpha()) {
      first = base.row(y) + (base.channels - 1);
      stride = Stride(base);
    } else {
      // Stride 0 makes every pixel read this one byte.
      first = &kOpaque;
      stride = 0;
    }
  };

  // In grey mode the plug-in steps the alpha row by the slider's stride, so
  // each thread lays its alpha row out that way in a buffer of its own.
  const std::size_t laid_out = mode == kGreyMode ? (width - 1) * static_cast<std::size_t>(slider_stride) + 1 : 0;
  // For 5 pixels and a slider stride of 3 the last alpha byte lies at offset 12, so each block
  // gets 13 bytes. In colour mode the buffer is empty.
  std::vector<uint8_t> scratch(laid_out * RowBlocks(base.height, threads));

  ForEachRowBlock(base.height, threads, [&](unsigned block, int begin, int end) {
    uint8_t* row_alpha = scratch.data() + block * laid_out;
    for (int y = begin; y < end; ++y) {
      const uint8_t* first;
      uint32_t stride;
      alpha_source(y, first, stride);
      uint32_t alpha_stride = stride;
      if (mode == kGreyMode) {
        // With an alpha stride of 2 and a slider stride of 3, pixel 4 is copied from first[8] to
        // row_alpha[12]. The bytes between are left as they were.
        for (uint32_t x = 0; x < width; ++x) row_alpha[x * slider_stride] = first[x * stride];
        first = row_alpha;
        alpha_stride = slider_stride;  // not read in this mode; passed for clarity
      }
      plugin.merge(out.row(y), 0, base.row(y), slider.row(y), first, Stride(base), slider_stride,
                   alpha_stride, mode, width, index);
    }
  });
  return out;
}

}  // namespace huehost
