// An output file that appears whole or not at all: written under a short
// temporary name beside its target and renamed over it on Commit. SIGINT,
// SIGTERM and SIGHUP (on Windows, Ctrl+C and closing the console) remove
// the temporary files still open before the process ends as they would.
// "-" (standard output), a pipe or a character device is written in place
// instead, since nothing can be renamed over it.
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
  // existing target keeps its file mode. A read-only target is refused
  // unless `force`. On Windows links are not followed and the mode is left
  // to the system, but for the read-only attribute.
  explicit OutputFile(const std::string& path, bool force = false);
  // Uncommitted, removes the temporary file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temporary_path() const { return temporary_; }
  // Written in place: standard output, a pipe or a character device.
  bool in_place() const { return in_place_; }

  void Write(const void* data, std::size_t size);
  // Flushes and closes the temporary file; Write may not follow.
  void Close();
  // Closes if need be, then renames the temporary file over the target.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& reason);
  void WriteThrough(const uint8_t* data, std::size_t size);
  void Flush();
  void Discard();
  void OpenInPlace();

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
  int pending_slot_ = -1;  // in the list an interruption removes
  bool committed_ = false;
  bool in_place_ = false;
#if defined(_WIN32)
  unsigned long read_only_attributes_ = 0;  // a forced read-only target's, given back after the rename
#endif
};

}  // namespace huehost

#endif
