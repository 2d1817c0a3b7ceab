#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host_error.h"

#if defined(_WIN32)
#include <windows.h>

#include "plugin_loader.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace huehost {

namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

// Several outputs of one process may be open at once.
std::atomic<unsigned> temporaries_made{0};

#if defined(_WIN32)

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string SystemMessage(DWORD code) { return hueh::SystemErrorText(code); }

#else

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

// The file a chain of symbolic links ends at (which need not exist yet); a
// relative link is relative to the directory that holds it.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    ssize_t n;
    while ((n = readlink(path.c_str(), &target[0], target.size())) >= static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (n < 0) return path;  // gone meanwhile: the open reports it
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  throw HostError(std::strerror(ELOOP));
}

#endif

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
#if defined(_WIN32)
  // Windows: a link is replaced itself, as MoveFileExW does.
  target_ = path;
#else
  try {
    target_ = FollowLinks(path);
  } catch (const HostError& error) {
    Fail(error.what());
  }
#endif
  const std::string suffix = "." + std::to_string(ProcessId()) + "." + std::to_string(temporaries_made++) + ".tmp";
  temporary_ = target_ + suffix;

#if defined(_WIN32)
  HANDLE handle = CreateFileW(hueh::WideFromUtf8(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail(SystemMessage(GetLastError()));
  handle_ = handle;
#else
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail(std::strerror(EISDIR));
  // A rename would put a file in place of a device or a pipe.
  if (exists && !S_ISREG(existing.st_mode)) Fail("not a regular file");
  fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail(std::strerror(errno));
  if (exists) {
    // The owner too where we may (as root); the mode after it, since a
    // change of owner clears the set-user-ID bits.
    if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      // Allowed to root only: otherwise the new file is ours, as after
      // any editor's save.
    }
    if (fchmod(fd_, existing.st_mode & 07777) != 0) {
      const int failed = errno;
      close(fd_);
      fd_ = -1;
      unlink(temporary_.c_str());
      Fail(std::strerror(failed));
    }
  }
#endif
  buffer_.resize(kBufferBytes);
}

OutputFile::~OutputFile() {
#if defined(_WIN32)
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  if (!committed_ && !temporary_.empty()) DeleteFileW(hueh::WideFromUtf8(temporary_).c_str());
#else
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
#endif
}

void OutputFile::Fail(const std::string& reason) { throw HostError("cannot write " + path_ + ": " + reason); }

void OutputFile::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (buffered_ + size <= buffer_.size()) {
    std::memcpy(buffer_.data() + buffered_, bytes, size);
    buffered_ += size;
    return;
  }
  Flush();
  if (size >= buffer_.size()) {
    WriteThrough(bytes, size);
  } else {
    std::memcpy(buffer_.data(), bytes, size);
    buffered_ = size;
  }
}

void OutputFile::Flush() {
  WriteThrough(buffer_.data(), buffered_);
  buffered_ = 0;
}

void OutputFile::WriteThrough(const uint8_t* data, std::size_t size) {
#if defined(_WIN32)
  if (!handle_) Fail("written after closing");
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, part, &written, nullptr)) Fail(SystemMessage(GetLastError()));
    data += written;
    size -= written;
  }
#else
  if (fd_ < 0) Fail("written after closing");
  while (size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(std::strerror(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
#endif
}

void OutputFile::Close() {
#if defined(_WIN32)
  if (!handle_) return;
  Flush();
  HANDLE handle = static_cast<HANDLE>(handle_);
  handle_ = nullptr;
  if (!CloseHandle(handle)) Fail(SystemMessage(GetLastError()));
#else
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  // Some file systems (NFS, quotas) report a failed write only here.
  if (close(fd) != 0 && errno != EINTR) Fail(std::strerror(errno));
#endif
  buffer_.clear();
  buffer_.shrink_to_fit();
}

void OutputFile::Commit() {
  if (committed_) return;
  Close();
#if defined(_WIN32)
  // Windows' rename refuses an existing target.
  if (!MoveFileExW(hueh::WideFromUtf8(temporary_).c_str(), hueh::WideFromUtf8(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Fail(SystemMessage(GetLastError()));
  }
#else
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
#endif
  committed_ = true;
}

}  // namespace huehost
