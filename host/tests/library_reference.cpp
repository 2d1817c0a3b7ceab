/*
 * Computes the pictures that the host's output is compared with, by calling the plug-in beside the
 * executable directly, row by row. Both entry points copy their inputs into the library's channel
 * order and swap the result back. Slider and mask must be as large as the base, whose width and
 * height alone drive the loops.
 */
#include "library_reference.h"

#include <utility>

#include "plugin_loader.h"

namespace huehost_test {

namespace {

const hueh::PluginExports& Plugin() { return hueh::PluginBesideExecutableOrAbort().exports(); }

// File order to the library's order and back: the same swap.
Picture Held(Picture p) {
  // Swaps the first and third byte of each pixel; a fourth stays put, and pictures of 1 or 2
  // channels pass unchanged.
  if (p.channels >= 3) {
    for (std::size_t i = 0; i < p.pixels.size(); i += p.channels) std::swap(p.pixels[i], p.pixels[i + 2]);
  }
  return p;
}

const uint8_t* Row(const Picture& p, int y) {
  return p.pixels.data() + static_cast<std::size_t>(y) * p.width * p.channels;
}

}  // namespace

Picture LibraryBlend(const Picture& base, const Picture& slider) {
  Picture held = Held(base);
  const Picture slider_held = Held(slider);
  const int32_t mode = base.channels >= 3 ? 3 : 1;
  for (int y = 0; y < base.height; ++y) {
    // The cast writes into held, a local copy, so the caller's base stays as it was.
    Plugin().blend(const_cast<uint8_t*>(Row(held, y)), 0, Row(slider_held, y), base.channels, slider.channels,
                   mode, base.width, HUEH_HUE_SLIDER);
  }
  return Held(held);
}

Picture LibraryMerge(const Picture& base, const Picture& slider, const Picture* alpha) {
  const Picture held = Held(base);
  const Picture slider_held = Held(slider);
  const Picture alpha_held = alpha ? Held(*alpha) : Picture{};
  const bool colour = base.channels >= 3;
  Picture out{base.width, base.height, colour ? 4 : 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * out.channels);
  // The alpha row laid out at the stride the library steps it by.
  const uint32_t step = colour ? 1 : static_cast<uint32_t>(slider.channels);
  std::vector<uint8_t> alpha_row(static_cast<std::size_t>(base.width) * step);
  for (int y = 0; y < base.height; ++y) {
    for (int x = 0; x < base.width; ++x) {
      uint8_t a = 255;
      if (alpha) a = Row(alpha_held, y)[x * alpha->channels];
      else if (base.channels == 2 || base.channels == 4) a = Row(held, y)[x * base.channels + base.channels - 1];
      alpha_row[x * step] = a;
    }
    Plugin().merge(const_cast<uint8_t*>(Row(out, y)), 0, Row(held, y), Row(slider_held, y), alpha_row.data(),
                   base.channels, slider.channels, step, colour ? 3 : 1, base.width, HUEH_HUE_SLIDER);
  }
  return Held(out);
}

}  // namespace huehost_test
