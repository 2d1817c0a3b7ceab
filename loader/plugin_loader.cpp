/*
 * Opens a shared library through the system's loader and hands out its functions by name.
 * OpenLibrary, CloseLibrary and LookUp have one version for Windows and one for the dlopen family,
 * and the rest is written on top of them. The constructor opens the library and looks up the five
 * exports, and the destructor closes it. The path helpers find the running program's directory,
 * from which PluginBesideExecutableOrAbort loads its one shared instance.
 */
#include "plugin_loader.h"

#if defined(_WIN32)
#include "windows_text.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace hueh {

namespace {

#if defined(_WIN32)
void* OpenLibrary(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryW(WideFromUtf8(path).c_str());
  if (!module) {
    // Read before any other call, since a later system call may overwrite the thread's last error.
    const DWORD code = GetLastError();
    std::string reason = SystemErrorText(code);
    // SystemErrorText leaves inserts unexpanded, so a text such as "%1 is not a valid Win32
    // application" still holds its placeholder here.
    const std::string::size_type insert = reason.find("%1");
    if (insert != std::string::npos) reason.replace(insert, 2, "this file");
    error = "cannot load " + path + ": " + reason + " (error " + std::to_string(code) + ")";
  }
  return reinterpret_cast<void*>(module);
}
void CloseLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
void* LookUp(void* handle, const char* name) {
  HMODULE module = reinterpret_cast<HMODULE>(handle);
  // "#12" asks for ordinal 12, which GetProcAddress takes as a small integer in place of the name
  // pointer.
  FARPROC proc = name[0] == '#'
                     ? GetProcAddress(module, MAKEINTRESOURCEA(std::atoi(name + 1)))
                     : GetProcAddress(module, name);
  void* address;
  std::memcpy(&address, &proc, sizeof address);
  return address;
}
#else
void* OpenLibrary(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror() names the file and the reason; say what failed in front of it.
  if (!handle) error = std::string("cannot load ") + dlerror();
  return handle;
}
void CloseLibrary(void* handle) { dlclose(handle); }
void* LookUp(void* handle, const char* name) { return dlsym(handle, name); }
#endif

// Function pointers from an object pointer, without a cast the compiler
// warns about.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
  void* address = LookUp(handle, name);
  std::memcpy(&fn, &address, sizeof fn);
  return address != nullptr;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  void* handle = OpenLibrary(path, error_);
  if (!handle) return;
  PluginExports e;
  const char* missing = nullptr;
  // The chain stops at the first name not found, so the error names just that one.
  if (!Resolve(handle, "get_blend_func_count", e.get_blend_func_count)) missing = "get_blend_func_count";
  else if (!Resolve(handle, "get_blend_func_key", e.get_blend_func_key)) missing = "get_blend_func_key";
  else if (!Resolve(handle, "get_blend_func_name", e.get_blend_func_name)) missing = "get_blend_func_name";
  else if (!Resolve(handle, "blend", e.blend)) missing = "blend";
  else if (!Resolve(handle, "merge", e.merge)) missing = "merge";
  if (missing) {
    error_ = path + " has no export " + missing;
    CloseLibrary(handle);
    return;
  }
  // Set only once all five are found, so a non-null handle_ implies complete exports.
  handle_ = handle;
  exports_ = e;
}

PluginLibrary::~PluginLibrary() {
  // Pointers taken from exports() or Symbol() must not be used after this.
  if (handle_) CloseLibrary(handle_);
}

void* PluginLibrary::Symbol(const char* name) const {
  return handle_ ? LookUp(handle_, name) : nullptr;
}

const char* PluginFileName() {
#if defined(_WIN32)
  return "hueh.dll";
#else
  return "libhueh.so";
#endif
}

std::string PluginBesideExecutable() { return BesideExecutable(PluginFileName()); }

const PluginLibrary& PluginBesideExecutableOrAbort() {
  static const PluginLibrary library(PluginBesideExecutable());
  if (!library.ok()) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", library.error().c_str());
    std::abort();
  }
  return library;
}

std::string BesideExecutable(const std::string& file) {
  std::string self;
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  if (n > 0 && n < sizeof buffer / sizeof buffer[0]) self = Utf8FromWide(std::wstring(buffer, n));
  const std::string::size_type slash = self.find_last_of("\\/");
  // LoadLibrary documents full paths with backslashes only.
  const char separator = '\\';
#else
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts silently, so a result that fills the buffer counts as a
  // failure and leaves self empty.
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) self.assign(buffer, static_cast<size_t>(n));
  const std::string::size_type slash = self.rfind('/');
  const char separator = '/';
#endif
  // "/opt/app/tool" gives "/opt/app"; an empty self has no slash and falls back to the current
  // directory.
  const std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  return dir + separator + file;
}

}  // namespace hueh
