// The plug-in as the tests use it: loaded once at run time from beside the
// test program, its exports resolved by name.
#ifndef HUEH_TESTS_PLUGIN_UNDER_TEST_H
#define HUEH_TESTS_PLUGIN_UNDER_TEST_H

#include <string>

#include "plugin_loader.h"

namespace hueh_test {

// Fails the test program at once if the library cannot be loaded.
const hueh::PluginExports& Plugin();
const hueh::PluginLibrary& PluginLibrary();
// The file it was loaded from.
std::string PluginPath();

}  // namespace hueh_test

#endif
