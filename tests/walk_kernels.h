// The lane walk with its plain moves and the plain per-pixel function in
// every lane: a row kernel whose arithmetic is the reference by definition,
// so that the row tests check the walk's passes on their own.
#ifndef HUEH_TESTS_WALK_KERNELS_H
#define HUEH_TESTS_WALK_KERNELS_H

#include <cstddef>

#include "row_kernels.h"

namespace hueh_test {

const hueh::RowKernels* WalkKernels(std::size_t* count);

}  // namespace hueh_test

#endif
