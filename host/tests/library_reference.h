// What the plug-in itself makes of the same rows: the bytes huehost must
// write. Pictures are in the file's order; the rows are handed to the
// library as blue, green, red, the way it expects them.
#ifndef HUEH_HOST_TESTS_LIBRARY_REFERENCE_H
#define HUEH_HOST_TESTS_LIBRARY_REFERENCE_H

#include "fixtures.h"

namespace huehost_test {

// One blend call per row: mode 3 for a colour base, 1 for a grey one.
Picture LibraryBlend(const Picture& base, const Picture& slider);

// One merge call per row; alpha from `alpha`'s first byte as held (grey, or
// blue of a colour picture), else base's alpha, else 255.
Picture LibraryMerge(const Picture& base, const Picture& slider, const Picture* alpha);

}  // namespace huehost_test

#endif
