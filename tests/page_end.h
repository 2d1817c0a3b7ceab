// Bytes that end where an inaccessible page begins (PageEnd), or begin
// where one ends (PageStart): touching one byte past them faults, which
// proves a row operation never reads or writes there.
#ifndef HUEH_TESTS_PAGE_END_H
#define HUEH_TESTS_PAGE_END_H

#include <cstddef>
#include <cstdint>

namespace hueh_test {

// Pages of which the first or the last is inaccessible.
class GuardedPages {
 public:
  GuardedPages(std::size_t size, bool guard_first);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;
  bool ok() const { return base_ != nullptr; }

 protected:
  std::size_t size_, page_ = 0, body_ = 0;
  uint8_t* base_ = nullptr;
};

class PageEnd : public GuardedPages {
 public:
  explicit PageEnd(std::size_t size) : GuardedPages(size, false) {}
  // The `size` bytes; data() + size is the first byte of the guard page.
  uint8_t* data() { return base_ != nullptr ? base_ + body_ - size_ : nullptr; }
};

class PageStart : public GuardedPages {
 public:
  explicit PageStart(std::size_t size) : GuardedPages(size, true) {}
  // The `size` bytes; data() - 1 is the last byte of the guard page.
  uint8_t* data() { return base_ != nullptr ? base_ + page_ : nullptr; }
};

}  // namespace hueh_test

#endif
