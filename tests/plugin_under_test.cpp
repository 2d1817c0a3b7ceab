#include "plugin_under_test.h"

#include <cstdio>
#include <cstdlib>

namespace hueh_test {

const hueh::PluginLibrary& PluginLibrary() {
  static const hueh::PluginLibrary library(hueh::PluginBesideExecutable());
  if (!library.ok()) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", library.error().c_str());
    std::abort();
  }
  return library;
}

const hueh::PluginExports& Plugin() { return PluginLibrary().exports(); }

}  // namespace hueh_test
