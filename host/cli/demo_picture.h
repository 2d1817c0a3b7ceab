// The built-in inputs of `huehost demo`.
#ifndef HUEH_HOST_DEMO_PICTURE_H
#define HUEH_HOST_DEMO_PICTURE_H

#include "pipeline/image.h"

namespace huehost {

// A colour chart: hue from 0 to 359 degrees across the width, saturation
// falling from full at the top, above a strip of grey patches from black to
// white, which the slider leaves unchanged.
Image DemoPicture();

// A grey ramp from 0 at the left edge to 255 at the right, the same on every row.
Image SliderRamp(uint32_t width, uint32_t height);

}  // namespace huehost

#endif
