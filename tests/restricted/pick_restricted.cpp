// The kernel choice of the test build of the library, read from the
// environment when it first chooses:
//   HUEH_DISABLE=avx512,avx2   rules those kernels out (any case; "all"
//                              leaves the plain loops);
//   HUEH_TEST_MARKER=1         takes a marking kernel that writes 'M' where
//                              a kernel would write, so that a test sees
//                              which code an export reached.
// The shipped library has no such choice: it takes the fastest kernel.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "hueh.h"
#include "row_kernels.h"

namespace hueh {

namespace {

bool Always() { return true; }

void MarkBlend(uint8_t* dst, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t count) {
  if (count > 0) dst[0] = dst[1] = dst[2] = 'M';
}
void MarkMerge(uint8_t* out, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
               uint32_t, uint32_t count) {
  if (count > 0) out[0] = out[1] = out[2] = out[3] = 'M';
}
const RowKernels kMarker = {"marker", Always, MarkBlend, MarkMerge};

// Whether the comma-separated `list` names `name` (or says "all").
bool Listed(const char* list, const char* name) {
  for (const char* p = list; *p != '\0';) {
    const char* end = std::strchr(p, ',');
    const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    const auto same = [&](const char* word) {
      if (std::strlen(word) != length) return false;
      for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(p[i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
          return false;
        }
      }
      return true;
    };
    if (same(name) || same("all")) return true;
    p += length + (end ? 1 : 0);
  }
  return false;
}

}  // namespace

const RowKernels* PickRowKernels(const RowKernels* table, std::size_t count) {
  if (std::getenv("HUEH_TEST_MARKER") != nullptr) return &kMarker;
  const char* disabled = std::getenv("HUEH_DISABLE");
  const RowKernels* best = &table[0];  // the plain loops, never ruled out
  for (std::size_t i = 1; i < count; ++i) {
    if (table[i].supported() && !(disabled && Listed(disabled, table[i].name))) best = &table[i];
  }
  return best;
}

}  // namespace hueh

// The name of the kernel the exports run on, choosing it if none is chosen yet.
extern "C" HUEH_API const char* HUEH_CALL hueh_test_chosen_kernel(void) { return hueh::ChosenRowKernels().name; }
