#include "page_end.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hueh_test {

namespace {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

PageEnd::PageEnd(std::size_t size) : size_(size) {
  const std::size_t page = PageSize();
  const std::size_t body = (size + page - 1) / page * page;
  mapped_ = body + page;
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old;
  if (p != nullptr && !VirtualProtect(static_cast<uint8_t*>(p) + body, page, PAGE_NOACCESS, &old)) {
    VirtualFree(p, 0, MEM_RELEASE);
    p = nullptr;
  }
#else
  void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) p = nullptr;
  if (p != nullptr && mprotect(static_cast<uint8_t*>(p) + body, page, PROT_NONE) != 0) {
    munmap(p, mapped_);
    p = nullptr;
  }
#endif
  base_ = static_cast<uint8_t*>(p);
  end_ = base_ != nullptr ? base_ + body : nullptr;
}

PageEnd::~PageEnd() {
  if (base_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, mapped_);
#endif
}

}  // namespace hueh_test
