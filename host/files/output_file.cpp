#include "files/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "files/file_names.h"
#include "host_error.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "windows_text.h"
#else
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace huehost {

namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

#if defined(_WIN32)
uint32_t ProcessIdentity() { return GetCurrentProcessId(); }
#else
uint32_t ProcessIdentity() { return static_cast<uint32_t>(getpid()); }
#endif

// ---- Temporary names ----

// A short name beside the target, so that it fits wherever the target's own
// name fits: ".huehost-" and six random letters or digits, then ".tmp".
std::string TemporaryName(const std::string& directory, unsigned attempt) {
  static std::atomic<uint64_t> calls{0};
  uint64_t x = static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  x ^= (uint64_t{ProcessIdentity()} << 32) ^ (calls++ * 0x9E3779B97F4A7C15u) ^ attempt;
  // splitmix64's finaliser spreads the bits.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = directory + ".huehost-";
  for (int i = 0; i < 6; ++i, x /= 36) name += kLetters[x % 36];
  return name + ".tmp";
}

// The directory part of `path`, with its separator ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
#if defined(_WIN32)
  const std::size_t end = path.find_last_of("/\\:");
#else
  const std::size_t end = path.rfind('/');
#endif
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

constexpr unsigned kNameAttempts = 100;

// The folder a new file beside `target` goes in, for a message that blames it.
std::string FolderOf(const std::string& target) {
  std::string folder = DirectoryOf(target);
  if (folder.empty()) return ".";
  if (folder.size() > 1 && folder.back() != ':') folder.pop_back();
  return folder;
}

const char kReadOnly[] = "it is read-only (--force replaces it)";

// ---- Removal on interruption ----

// Temporary files not yet renamed, which an interruption removes before the
// process ends. At most a few outputs are open at once (demo writes three).
constexpr int kPendingSlots = 16;

#if defined(_WIN32)

// Console control handlers run on a thread of their own, so a lock will do.
std::mutex pending_mutex;
std::wstring pending[kPendingSlots];

BOOL WINAPI RemovePendingOnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      std::lock_guard<std::mutex> lock(pending_mutex);
      // Opened with FILE_SHARE_DELETE: gone when the exiting process closes it.
      for (const std::wstring& path : pending) {
        if (!path.empty()) DeleteFileW(path.c_str());
      }
      break;
    }
    default:
      break;
  }
  return FALSE;  // on to the default handler, which ends the process as usual
}

void InstallCleanup() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(RemovePendingOnControl, TRUE); });
}

int AddPending(const std::string& path) {
  std::lock_guard<std::mutex> lock(pending_mutex);
  for (int i = 0; i < kPendingSlots; ++i) {
    if (pending[i].empty()) {
      pending[i] = hueh::WideFromUtf8(path);
      return i;
    }
  }
  return -1;
}

void RemovePending(int slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(pending_mutex);
  pending[slot].clear();
}

// Nothing to hold back: the console handler takes the lock.
struct SignalsHeld {
  SignalsHeld() {}
};

#else

// A signal handler may only read what is already built: each slot's path is
// written before the slot is marked in use, and the handler only unlinks.
enum : int { kFree, kFilling, kInUse };
struct PendingPath {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
PendingPath pending[kPendingSlots];
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingOnSignal(int signal_number) {
  for (PendingPath& p : pending) {
    if (p.state.load(std::memory_order_acquire) == kInUse) unlink(p.path);
  }
  // Ends the process as the signal would have, for the caller's exit status.
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

void InstallCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : kCleanupSignals) {
      struct sigaction action {};
      // A signal ignored when huehost started (nohup) stays ignored.
      if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
      action = {};
      action.sa_handler = RemovePendingOnSignal;
      sigemptyset(&action.sa_mask);
      for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
      sigaction(signal_number, &action, nullptr);
    }
  });
}

int AddPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;  // the system takes no such name anyway
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (pending[i].state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
      pending[i].state.store(kInUse, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void RemovePending(int slot) {
  if (slot >= 0) pending[slot].state.store(kFree, std::memory_order_release);
}

// Holds the cleanup signals back on this thread while a temporary file and
// its slot come or go together; one that arrives meanwhile is delivered at the end.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

#endif

#if defined(_WIN32)

std::string SystemMessage(DWORD code) { return hueh::SystemErrorText(code); }

// A pipe or a device rather than a file: \\.\pipe\name, \\.\NUL, NUL, CON.
bool IsDeviceName(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.rfind("\\\\.\\", 0) == 0 || lower.rfind("//./", 0) == 0 || lower == "nul" || lower == "con";
}

// Why a rename over `target` failed, in words that name the cause: Windows
// says "access denied" alike for a read-only file and for one that another
// program has open, which it does not replace. A probe that shares nothing
// tells the second.
std::string ReplaceFailure(DWORD code, const std::wstring& target) {
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
    if (attributes & FILE_ATTRIBUTE_READONLY) return "it is read-only";
    HANDLE probe = CreateFileW(target.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
    } else {
      code = GetLastError();
    }
  }
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return "it is open in another program, which keeps it from being replaced";
  }
  return SystemMessage(code);
}

#else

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

OutputFile::OutputFile(const std::string& path, bool force) : path_(OutputName(path)) {
#if defined(_WIN32)
  // Windows: a link is replaced itself, as MoveFileExW does.
  target_ = path;
  if (IsStandardStream(path) || IsDeviceName(path)) {
    OpenInPlace();
    return;
  }
  const DWORD attributes = GetFileAttributesW(hueh::WideFromUtf8(target_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!force) Fail(kReadOnly);
    read_only_attributes_ = attributes;
  }
#else
  target_ = path;
  struct stat kind;
  // Nothing can be renamed over a pipe or a device: they are written as they are.
  if (IsStandardStream(path) || (stat(path.c_str(), &kind) == 0 && (S_ISFIFO(kind.st_mode) || S_ISCHR(kind.st_mode)))) {
    OpenInPlace();
    return;
  }
  try {
    target_ = FollowLinks(path);
  } catch (const HostError& error) {
    Fail(error.what());
  }
#endif
  InstallCleanup();
  const std::string directory = DirectoryOf(target_);

#if defined(_WIN32)
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(directory, attempt);
    // FILE_SHARE_DELETE lets the console handler remove it while it is open.
    HANDLE handle = CreateFileW(hueh::WideFromUtf8(temporary_).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_ = handle;
      pending_slot_ = AddPending(temporary_);
      break;
    }
    const DWORD failed = GetLastError();
    if (failed != ERROR_FILE_EXISTS || attempt + 1 == kNameAttempts) {
      temporary_.clear();
      Fail("cannot create a file in " + FolderOf(target_) + ": " + SystemMessage(failed));
    }
  }
#else
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) Fail(std::strerror(EISDIR));
  // A rename would put a file in place of a block device or a socket.
  if (exists && !S_ISREG(existing.st_mode)) Fail("not a regular file");
  // Refused as cp refuses it: a file whose mode lets no one write it, or not
  // this user. Replaced, it keeps that mode.
  if (exists && !force) {
    const bool writable = faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
    if ((existing.st_mode & 0222) == 0 || !writable) Fail(kReadOnly);
  }
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = TemporaryName(directory, attempt);
    // Made as mkstemp makes its files, but with the mode a new output gets
    // (0666 less the umask), not 0600.
    const SignalsHeld held;
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      pending_slot_ = AddPending(temporary_);
      break;
    }
    const int failed = errno;
    if (failed != EEXIST || attempt + 1 == kNameAttempts) {
      temporary_.clear();
      Fail("cannot create a file in " + FolderOf(target_) + ": " + std::strerror(failed));
    }
  }
  if (exists) {
    // The owner too where we may (as root); the mode after it, since a
    // change of owner clears the set-user-ID bits.
    if (fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
      // Allowed to root only: otherwise the new file is ours, as after
      // any editor's save.
    }
    if (fchmod(fd_, existing.st_mode & 07777) != 0) {
      const int failed = errno;
      Discard();
      Fail(std::strerror(failed));
    }
  }
#endif
  buffer_.resize(kBufferBytes);
}

void OutputFile::OpenInPlace() {
  in_place_ = true;
#if defined(_WIN32)
  HANDLE handle = nullptr;
  if (IsStandardStream(target_)) {
    // Its own handle, so that closing it leaves the process's standard output be.
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      Fail(SystemMessage(GetLastError()));
    }
    _setmode(_fileno(stdout), _O_BINARY);
  } else {
    handle = CreateFileW(hueh::WideFromUtf8(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Fail(SystemMessage(GetLastError()));
  }
  handle_ = handle;
#else
  fd_ = IsStandardStream(target_) ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) Fail(std::strerror(errno));
#endif
  buffer_.resize(kBufferBytes);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  const SignalsHeld held;
#if defined(_WIN32)
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  if (!committed_ && !temporary_.empty()) DeleteFileW(hueh::WideFromUtf8(temporary_).c_str());
#else
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
#endif
  temporary_.clear();
  RemovePending(pending_slot_);
  pending_slot_ = -1;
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
  if (in_place_) {
    committed_ = true;
    return;
  }
#if defined(_WIN32)
  const std::wstring target = hueh::WideFromUtf8(target_);
  // A read-only file cannot be replaced: --force lifts the attribute for the
  // rename, and the new file gets it back.
  if (read_only_attributes_) SetFileAttributesW(target.c_str(), read_only_attributes_ & ~FILE_ATTRIBUTE_READONLY);
  // Windows' rename refuses an existing target.
  if (!MoveFileExW(hueh::WideFromUtf8(temporary_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD failed = GetLastError();
    if (read_only_attributes_) SetFileAttributesW(target.c_str(), read_only_attributes_);
    Fail(ReplaceFailure(failed, target));
  }
  if (read_only_attributes_) SetFileAttributesW(target.c_str(), read_only_attributes_);
  committed_ = true;
  RemovePending(pending_slot_);
  pending_slot_ = -1;
#else
  {
    // Renamed and forgotten together, so that an interruption between the
    // two cannot remove a name some other process has taken since.
    const SignalsHeld held;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(std::strerror(errno));
    committed_ = true;
    RemovePending(pending_slot_);
    pending_slot_ = -1;
  }
#endif
}

}  // namespace huehost
