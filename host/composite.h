// Compositing whole images through the plug-in, one call per row, with the
// rows shared among threads.
#ifndef HUEH_HOST_COMPOSITE_H
#define HUEH_HOST_COMPOSITE_H

#include <cstdint>

#include "image.h"
#include "plugin_loader.h"

namespace huehost {

// The index of the blend function with key "hueh"; a HostError if the
// plug-in offers none.
int32_t FindHueSlider(const hueh::PluginExports& plugin);

// `base` turned in place by `blend`: colour mode 3 for a colour image,
// 1 for a grey one. The slider byte is the first byte of each slider pixel.
void BlendImage(const hueh::PluginExports& plugin, int32_t index, Image& base, const Image& slider,
                unsigned threads);

// A new image with alpha made by `merge`. The alpha comes from the first
// byte of each `alpha` pixel if given, else from base's alpha, else 255.
Image MergeImage(const hueh::PluginExports& plugin, int32_t index, const Image& base,
                 const Image& slider, const Image* alpha, unsigned threads);

}  // namespace huehost

#endif
