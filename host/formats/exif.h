// What huehost reads of an Exif block: only the orientation, which it
// keeps in the metadata but does not apply.
#ifndef HUEH_HOST_EXIF_H
#define HUEH_HOST_EXIF_H

#include <cstdint>
#include <vector>

namespace huehost {

// The Orientation tag (1 to 8) of the first image directory of `tiff` (an
// Exif block from its TIFF header on, as ImageMetadata::exif holds it); 0
// when the block has none or is damaged.
int ExifOrientation(const std::vector<uint8_t>& tiff);

// Orientations 5 to 8 turn the stored image by 90 or 270 degrees, so its
// width and height swap on display.
inline bool TurnsSideways(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace huehost

#endif
