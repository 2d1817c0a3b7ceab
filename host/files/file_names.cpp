/*
 * Opens files, tests for folders and collects the arguments, taking names as UTF-8. On Windows
 * each name is converted for the wide-character call; elsewhere the bytes go through as they are.
 */
#include "files/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

#include "windows_text.h"
#else
#include <sys/stat.h>
#endif

namespace huehost {

#if defined(_WIN32)

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(hueh::WideFromUtf8(path).c_str(), hueh::WideFromUtf8(mode).c_str());
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(hueh::WideFromUtf8(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> Utf8Arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide && i < count; ++i) args.push_back(hueh::Utf8FromWide(wide[i]));
  // One call frees the array and its strings, which share a block.
  LocalFree(wide);
  return args;
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool IsFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

#endif

}  // namespace huehost
