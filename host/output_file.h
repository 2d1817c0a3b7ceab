// An output file that appears whole or not at all: written under a temporary
// name beside its target and renamed over it on Commit.
#ifndef HUEH_HOST_OUTPUT_FILE_H
#define HUEH_HOST_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace huehost {

class OutputFile {
 public:
  // Creates the temporary file (HostError "cannot write <path>: <reason>").
  // A `path` that is a symbolic link gets its final target replaced, and an
  // existing target keeps its file mode. On Windows links are not followed
  // and the mode is left to the system.
  explicit OutputFile(const std::string& path);
  // Uncommitted, removes the temporary file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // For a codec that writes to a file name of its own: after Close, it may
  // write the temporary file by this name before Commit renames it.
  const std::string& temporary_path() const { return temporary_; }

  void Write(const void* data, std::size_t size);
  // Flushes and closes the temporary file; Write may not follow.
  void Close();
  // Closes if need be, then renames the temporary file over the target.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& reason);
  void WriteThrough(const uint8_t* data, std::size_t size);
  void Flush();

  std::string path_;       // as given, for messages
  std::string target_;     // the file that the rename replaces
  std::string temporary_;
  std::vector<uint8_t> buffer_;
  std::size_t buffered_ = 0;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool committed_ = false;
};

}  // namespace huehost

#endif
