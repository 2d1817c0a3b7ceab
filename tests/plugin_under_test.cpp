#include "plugin_under_test.h"

#include <cstdio>
#include <cstdlib>

namespace hueh_test {

// HUEH_TEST_PLUGIN names another library file beside the test program (the
// test build whose kernel choice the environment restricts).
const hueh::PluginLibrary& PluginLibrary() {
  const char* other = std::getenv("HUEH_TEST_PLUGIN");
  if (other == nullptr) return hueh::PluginBesideExecutableOrAbort();
  static const hueh::PluginLibrary library(hueh::BesideExecutable(other));
  if (!library.ok()) {
    std::fprintf(stderr, "cannot load %s: %s\n", other, library.error().c_str());
    std::abort();
  }
  return library;
}

std::string PluginPath() {
  const char* other = std::getenv("HUEH_TEST_PLUGIN");
  return other ? hueh::BesideExecutable(other) : hueh::PluginBesideExecutable();
}

const hueh::PluginExports& Plugin() { return PluginLibrary().exports(); }

}  // namespace hueh_test
