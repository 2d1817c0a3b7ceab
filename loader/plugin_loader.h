// Loads the plug-in library at run time and resolves its exports by name,
// as a host does.
#ifndef HUEH_LOADER_PLUGIN_LOADER_H
#define HUEH_LOADER_PLUGIN_LOADER_H

#include <string>

#include "hueh.h"

namespace hueh {

struct PluginExports {
  hueh_count_fn get_blend_func_count = nullptr;
  hueh_key_fn get_blend_func_key = nullptr;
  hueh_name_fn get_blend_func_name = nullptr;
  hueh_blend_fn blend = nullptr;
  hueh_merge_fn merge = nullptr;
};

// File names are UTF-8 on every platform; on Windows they reach the system
// through its wide-character calls.
class PluginLibrary {
 public:
  // Loads `path` and resolves all five exports; on failure ok() is false and
  // error() says why, and nothing stays loaded.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  const PluginExports& exports() const { return exports_; }

  // Any symbol by name (or, on Windows, "#N" for ordinal N); null if absent.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
  PluginExports exports_;
};

// The plug-in's file name on this platform.
const char* PluginFileName();
// The plug-in built beside the running program.
std::string PluginBesideExecutable();
// That plug-in, loaded on first use for the rest of the process; aborts with
// a message when it cannot be loaded. For tests, tools and benchmarks, which
// have nothing to do without it.
const PluginLibrary& PluginBesideExecutableOrAbort();
// Any file in the running program's directory.
std::string BesideExecutable(const std::string& file);

}  // namespace hueh

#endif
