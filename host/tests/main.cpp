// The host tests' entry point. A comparison with another build's host is
// skipped as a whole (exit code 77) while that host is not built yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* needed = std::getenv("HUEHOST_FILE");
  if (needed && !std::filesystem::exists(needed)) {
    std::printf("%s is not built; skipping the host tests\n", needed);
    return 77;
  }
  return RUN_ALL_TESTS();
}
