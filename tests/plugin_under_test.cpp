#include "plugin_under_test.h"

namespace hueh_test {

const hueh::PluginLibrary& PluginLibrary() { return hueh::PluginBesideExecutableOrAbort(); }

const hueh::PluginExports& Plugin() { return PluginLibrary().exports(); }

}  // namespace hueh_test
