/*
 * Maps whole pages plus one inaccessible page before or after them; if mapping or protecting
 * fails, base_ stays null, which ok() reports and the destructor takes as nothing to release.
 */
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

GuardedPages::GuardedPages(std::size_t size, bool guard_first) : size_(size), page_(PageSize()) {
  // Rounds up to whole pages: with 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 gives 0,
  // leaving the guard page alone.
  body_ = (size + page_ - 1) / page_ * page_;
  const std::size_t mapped = body_ + page_, guard = guard_first ? 0 : body_;
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old;
  if (p != nullptr && !VirtualProtect(static_cast<uint8_t*>(p) + guard, page_, PAGE_NOACCESS, &old)) {
    VirtualFree(p, 0, MEM_RELEASE);
    p = nullptr;
  }
#else
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not null, so it is converted for ok() to work.
  if (p == MAP_FAILED) p = nullptr;
  if (p != nullptr && mprotect(static_cast<uint8_t*>(p) + guard, page_, PROT_NONE) != 0) {
    munmap(p, mapped);
    p = nullptr;
  }
#endif
  base_ = static_cast<uint8_t*>(p);
}

GuardedPages::~GuardedPages() {
  if (base_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, body_ + page_);
#endif
}

}  // namespace hueh_test
