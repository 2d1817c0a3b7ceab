#include "row_kernels.h"

#include "row_ops.h"

namespace hueh {

namespace {

bool Always() { return true; }

const RowKernels kKernels[] = {
    {"C", Always, BlendRow_C, MergeRow_C},
};

}  // namespace

const RowKernels* AllRowKernels(std::size_t* count) {
  *count = sizeof kKernels / sizeof kKernels[0];
  return kKernels;
}

const RowKernels& ChosenRowKernels() { return kKernels[0]; }

}  // namespace hueh
