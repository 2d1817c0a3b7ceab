// File names are UTF-8 strings throughout huehost; on Windows they reach the
// system through its wide-character calls, so that any name works.
#ifndef HUEH_HOST_FILE_NAMES_H
#define HUEH_HOST_FILE_NAMES_H

#include <cstdio>
#include <string>
#include <vector>

namespace huehost {

// fopen for a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// The command line as UTF-8 (on Windows from GetCommandLineW, not argv).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

#if defined(_WIN32)
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
#endif

}  // namespace huehost

#endif
