// Loads the plug-in as a host would and prints its catalogue.
#include <cstdio>

#include "plugin_loader.h"

// Takes the library path from the first argument, or a default without one, and lists the entries
// by index; a failed load exits 2 before the exports are touched.
int main(int argc, char** argv) {
  const hueh::PluginLibrary library(argc > 1 ? argv[1] : hueh::PluginBesideExecutable());
  if (!library.ok()) {
    std::fprintf(stderr, "print_catalogue: %s\n", library.error().c_str());
    return 2;
  }
  const hueh::PluginExports& e = library.exports();
  const int32_t count = e.get_blend_func_count();
  std::printf("%d blend function(s)\n", count);
  for (int32_t i = 0; i < count; ++i) {
    std::printf("%d  key %s  name (cp932)", i, e.get_blend_func_key(i));
    // Hex shows the raw bytes whatever the console's encoding; the cast stops sign extension where
    // char is signed, so 0x83 prints as 83, not FFFFFF83.
    for (const char* c = e.get_blend_func_name(i); *c; ++c) std::printf(" %02X", static_cast<unsigned char>(*c));
    std::printf("\n");
  }
  return 0;
}
