// Compositing rows through the plug-in, one blend or merge call per row,
// with the rows of a band shared among threads.
#ifndef HUEH_HOST_COMPOSITE_H
#define HUEH_HOST_COMPOSITE_H

#include <cstdint>
#include <vector>

#include "pipeline/image_io.h"
#include "plugin_loader.h"
#include "pipeline/row_threads.h"

namespace huehost {

// The index of the blend function with key "hueh"; a HostError if the
// plug-in offers none.
int32_t FindHueSlider(const hueh::PluginExports& plugin);

// blend turns the base rows in place (colour mode 3 for a colour base, 1 for
// a grey one) and they are the output; merge writes new rows with alpha:
// colour+alpha from a colour base, grey+alpha from a grey one, the alpha
// taken from the first byte of each alpha-layer pixel, else from the base's
// own alpha, else 255. The slider byte is the first byte of each slider pixel.
class RowCompositor {
 public:
  RowCompositor(const hueh::PluginExports& plugin, int32_t index, bool merge, const ImageFormat& base,
                int slider_channels, int alpha_channels /* 0: no alpha layer */);

  ImageFormat output() const { return output_; }
  // Whether the output rows are new ones rather than the base's.
  bool merges() const { return merge_; }

  // `count` packed rows of each layer; `out` is unused by blend. Rows are
  // shared among `blocks` blocks on `pool`, so the result does not depend
  // on either.
  void Run(uint8_t* base, const uint8_t* slider, const uint8_t* alpha, uint8_t* out, uint32_t count,
           ThreadPool& pool, unsigned blocks);

 private:
  const hueh::PluginExports& plugin_;
  int32_t index_;
  bool merge_;
  ImageFormat base_;
  ImageFormat output_;
  int slider_channels_;
  int alpha_channels_;
  std::vector<uint8_t> scratch_;
};

}  // namespace huehost

#endif
