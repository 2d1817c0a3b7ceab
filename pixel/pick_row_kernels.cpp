// The shipped library's choice: the fastest kernel this CPU supports.
#include "row_kernels.h"

namespace hueh {

const RowKernels* PickRowKernels(const RowKernels* table, std::size_t count) {
  const RowKernels* best = &table[0];
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].supported()) best = &table[i];
  }
  return best;
}

}  // namespace hueh
