// Built into each copy of pixel/, whose namespace the build renames (hueh
// below is hueh_before or hueh_today): its kernel table under the bench's
// names, HUEH_BENCH_FIND being BeforeKernel or TodayKernel.
#include "before_kernels.h"

#include <cstring>

#include "row_kernels.h"

namespace hueh_bench {

bool HUEH_BENCH_FIND(const char* name, BlendFn* blend, MergeFn* merge) {
  std::size_t count = 0;
  const hueh::RowKernels* table = hueh::AllRowKernels(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(table[i].name, name) == 0 && table[i].supported()) {
      *blend = table[i].blend;
      *merge = table[i].merge;
      return true;
    }
  }
  return false;
}

}  // namespace hueh_bench
