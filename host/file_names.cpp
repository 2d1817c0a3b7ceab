/*
 * Opens files and collects the command line, with names held as UTF-8. The Windows half converts
 * to or from wide characters around the system calls; the other half passes the bytes on
 * unchanged.
 */
#include "file_names.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include "plugin_loader.h"
#endif

namespace huehost {

#if defined(_WIN32)

std::wstring Wide(const std::string& utf8) { return hueh::WideFromUtf8(utf8); }

std::string Utf8(const std::wstring& wide) { return hueh::Utf8FromWide(wide); }

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  // If the split fails, wide is null and the list stays empty.
  for (int i = 0; wide && i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

#endif

}  // namespace huehost
