// Which kernel the exports run on, seen through the test build of the
// library (HUEH_TEST_PLUGIN), whose choice the environment restricts: CTest
// runs the export suites once a kernel, and once on a marking kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugin_under_test.h"
#include "row_kernels.h"

namespace {

using hueh_test::Plugin;

using ChosenKernelFn = const char*(HUEH_CALL*)(void);

const char* ChosenKernel() {
  const auto chosen = reinterpret_cast<ChosenKernelFn>(hueh_test::PluginLibrary().Symbol("hueh_test_chosen_kernel"));
  return chosen ? chosen() : nullptr;
}

const hueh::RowKernels* KernelNamed(const std::string& name) {
  std::size_t count = 0;
  const hueh::RowKernels* all = hueh::AllRowKernels(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (name == all[i].name) return &all[i];
  }
  return nullptr;
}

TEST(ExportedKernel, IsTheOneThisRunAsksFor) {
  const char* expected = std::getenv("HUEH_EXPECT_KERNEL");
  if (expected == nullptr || std::getenv("HUEH_TEST_MARKER") != nullptr) GTEST_SKIP() << "no kernel asked for";
  const hueh::RowKernels* kernel = KernelNamed(expected);
  ASSERT_NE(kernel, nullptr) << expected << " is not built in";
  if (!kernel->supported()) GTEST_SKIP() << expected << " not checked: this processor cannot run it";
  ASSERT_NE(ChosenKernel(), nullptr) << "not the test build of the library";
  EXPECT_STREQ(ChosenKernel(), expected);
}

// The marking kernel writes 'M' where a kernel writes: colour rows of both
// exports must reach it, grey rows and rejected calls must not.
TEST(ExportedKernel, ColourRowsReachTheChosenKernelAndNoOther) {
  if (std::getenv("HUEH_TEST_MARKER") == nullptr) GTEST_SKIP() << "runs on the marking kernel only";
  ASSERT_STREQ(ChosenKernel(), "marker");
  const uint8_t slider[4] = {200, 200, 200, 200}, alpha[4] = {9, 9, 9, 9};
  for (const uint32_t count : {1u, 2u, 4u}) {
    SCOPED_TRACE("count " + std::to_string(count));
    uint8_t row[16] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};
    Plugin().blend(row, 0, slider, 4, 1, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
    EXPECT_EQ(row[0], 'M') << "blend";
    uint8_t out[16] = {};
    Plugin().merge(out, 0, row + 4, slider, alpha, 4, 1, 1, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
    EXPECT_EQ(out[0], 'M') << "merge";
  }
  uint8_t grey[2] = {77, 78}, out[4] = {};
  Plugin().merge(out, 0, grey, slider, alpha, 1, 1, 1, HUEH_MODE_GREY, 2, HUEH_HUE_SLIDER);
  EXPECT_EQ(out[0], 77) << "grey merge is the library's own loop";
  uint8_t row[4] = {10, 20, 30, 0};
  Plugin().blend(row, 0, slider, 4, 1, HUEH_MODE_COLOUR, 1, 1);
  EXPECT_EQ(row[0], 10) << "a rejected index runs nothing";
}

}  // namespace
