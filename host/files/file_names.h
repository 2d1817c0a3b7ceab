// File names are UTF-8 strings throughout huehost; on Windows they reach the
// system through its wide-character calls, so that any name works (the
// conversions are the loader's windows_text.h, shared with the host).
#ifndef HUEH_HOST_FILE_NAMES_H
#define HUEH_HOST_FILE_NAMES_H

#include <cstdio>
#include <string>
#include <vector>

namespace huehost {

// fopen for a UTF-8 name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// Whether `path` names a folder (following links).
bool IsFolder(const std::string& path);

// Closes a file that OpenFile opened, for std::unique_ptr.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// "-" on the command line: standard input as an input, standard output as
// the output; messages name them so.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
inline std::string InputName(const std::string& path) { return IsStandardStream(path) ? "standard input" : path; }
inline std::string OutputName(const std::string& path) { return IsStandardStream(path) ? "standard output" : path; }

// The command line as UTF-8 (on Windows from GetCommandLineW, not argv).
std::vector<std::string> Utf8Arguments(int argc, char** argv);


}  // namespace huehost

#endif
