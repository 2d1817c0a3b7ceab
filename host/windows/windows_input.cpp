/*
 * Opens an input path or standard input as a COM stream that can be read and seeked. A disk file
 * is read through its handle as the bytes are asked for; anything else is first read whole into
 * memory, so that seeking works there too. One stream class serves both, and each call picks its
 * branch by whether the file handle is valid. Callers open a stream, read from it directly or
 * through the helper that fills a buffer, and may close it while others still hold references.
 */
#include "windows/windows_input.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "files/file_names.h"
#include "host_error.h"
#include "windows_text.h"

namespace huehost {

namespace {

using Microsoft::WRL::ComPtr;

// A read-only IStream over a file handle that it owns, or over bytes held
// in memory.
class InputStream final : public IStream {
 public:
  // Takes over the handle: Close or the destructor closes it, so the caller must not.
  explicit InputStream(HANDLE file) : file_(file) {}
  explicit InputStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~InputStream() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Reads fail from here on.
  void Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    // Marks the handle as gone, so that the destructor does not close it again. Later calls take
    // the memory branch, which is now empty: Read gives zero bytes and S_FALSE.
    file_ = INVALID_HANDLE_VALUE;
    std::vector<uint8_t>().swap(bytes_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream) || id == __uuidof(IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override {
    ULONG got = 0;
    if (file_ != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      if (!ReadFile(file_, data, size, &n, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
      got = n;
    } else {
      // Seek may have gone past the end, where the plain subtraction would wrap around. With 10
      // bytes, position 8 and size 4, left is 2, so 2 bytes are copied and the result is S_FALSE.
      const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
      got = static_cast<ULONG>(left < size ? left : size);
      if (got > 0) std::memcpy(data, bytes_.data() + position_, got);
      position_ += got;
    }
    if (read) *read = got;
    return got == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    if (file_ != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER at{};
      // The STREAM_SEEK origins have the same values as FILE_BEGIN, FILE_CURRENT and FILE_END, so
      // the origin passes through unchanged.
      if (!SetFilePointerEx(file_, move, &at, origin)) return HRESULT_FROM_WIN32(GetLastError());
      if (now) now->QuadPart = static_cast<ULONGLONG>(at.QuadPart);
      return S_OK;
    }
    const int64_t base = origin == STREAM_SEEK_SET   ? 0
                         : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(position_)
                         : origin == STREAM_SEEK_END ? static_cast<int64_t>(bytes_.size())
                                                     : -1;
    // An unknown origin gave -1. A target before the start is refused too and leaves the position
    // as it was, while one past the end is accepted.
    if (base < 0) return STG_E_INVALIDFUNCTION;
    if (base + move.QuadPart < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<uint64_t>(base + move.QuadPart);
    if (now) now->QuadPart = position_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    if (file_ != INVALID_HANDLE_VALUE) {
      LARGE_INTEGER size{};
      if (!GetFileSizeEx(file_, &size)) return HRESULT_FROM_WIN32(GetLastError());
      stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    } else {
      stat->cbSize.QuadPart = bytes_.size();
    }
    stat->grfMode = STGM_READ | STGM_SHARE_DENY_NONE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  // Starts at one for the creator, which is why OpenInputStream uses Attach: plain assignment
  // would add a second reference, and the object would never be deleted.
  std::atomic<ULONG> references_{1};
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::vector<uint8_t> bytes_;
  // Used for bytes in memory only; a file's position lives in its handle.
  uint64_t position_ = 0;
};

// The Linux build's words for the common failures, else the system's.
std::string OpenFailure(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return std::strerror(EACCES);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "another program has it open and does not let it be read";
    default:
      return hueh::SystemErrorText(code);
  }
}

// All of `handle`'s bytes, for a stream that cannot seek.
std::vector<uint8_t> ReadWhole(HANDLE handle, const std::string& name) {
  std::vector<uint8_t> bytes;
  try {
    // Bytes filled so far; the rest of the vector is spare room, kept at 64 KB or more before each
    // read. The size goes from 0 to 1 MB, then to 2 MB once more than 960 KB are used.
    std::size_t used = 0;
    for (;;) {
      // Doubles from 1 MB, so that the copies cost a few times the size at most.
      if (bytes.size() - used < (1u << 16)) bytes.resize(bytes.size() < (1u << 20) ? used + (1u << 20) : bytes.size() * 2);
      // ReadFile takes a DWORD count, so one call asks for 1 GB at most.
      const DWORD room = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - used, 1u << 30));
      DWORD n = 0;
      if (!ReadFile(handle, bytes.data() + used, room, &n, nullptr)) {
        const DWORD failed = GetLastError();
        if (failed == ERROR_BROKEN_PIPE || failed == ERROR_HANDLE_EOF) break;  // the writer is done
        throw HostError("cannot read " + name + ": " + OpenFailure(failed));
      }
      if (n == 0) break;
      used += n;
    }
    // Cuts off the spare room, which would otherwise count as input.
    bytes.resize(used);
    bytes.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    throw HostError(name + ": does not fit in memory: it is read whole, as it cannot seek");
  }
  return bytes;
}

}  // namespace

ComPtr<IStream> OpenInputStream(const std::string& path) {
  const std::string name = InputName(path);
  ComPtr<IStream> stream;
  // Standard input is read whole even when redirected from a disk file. The stream owns just the
  // copy, so the handle stays open.
  if (IsStandardStream(path)) {
    stream.Attach(new InputStream(ReadWhole(GetStdHandle(STD_INPUT_HANDLE), name)));
    return stream;
  }
  // FILE_SHARE_DELETE: the output may be renamed over this very file.
  HANDLE file = CreateFileW(hueh::WideFromUtf8(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw HostError("cannot read " + name + ": " + OpenFailure(GetLastError()));
  if (GetFileType(file) != FILE_TYPE_DISK) {
    std::vector<uint8_t> bytes;
    // No stream owns the handle yet, so a failed read has to close it here.
    try {
      bytes = ReadWhole(file, name);
    } catch (...) {
      CloseHandle(file);
      throw;
    }
    CloseHandle(file);
    stream.Attach(new InputStream(std::move(bytes)));
  } else {
    stream.Attach(new InputStream(file));
  }
  return stream;
}

// The cast holds only for streams from OpenInputStream. The object itself lives on until its last
// Release.
void CloseInputStream(IStream& stream) { static_cast<InputStream&>(stream).Close(); }

std::size_t ReadStream(IStream& stream, void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t part = size - done < (1u << 30) ? size - done : (1u << 30);
    ULONG n = 0;
    // A short read returns S_FALSE, which is no failure, so the loop goes on until a read gives
    // nothing. An error ends it the same way: the caller sees just a count below size.
    if (FAILED(stream.Read(static_cast<uint8_t*>(data) + done, static_cast<ULONG>(part), &n)) || n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace huehost
