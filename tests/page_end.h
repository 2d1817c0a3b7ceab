// Bytes that end where an inaccessible page begins: reading one byte past
// them faults, which proves a row operation never reads there.
#ifndef HUEH_TESTS_PAGE_END_H
#define HUEH_TESTS_PAGE_END_H

#include <cstddef>
#include <cstdint>

namespace hueh_test {

class PageEnd {
 public:
  explicit PageEnd(std::size_t size);
  ~PageEnd();
  PageEnd(const PageEnd&) = delete;
  PageEnd& operator=(const PageEnd&) = delete;

  // The `size` bytes; data() + size is the first byte of the guard page.
  uint8_t* data() { return end_ != nullptr ? end_ - size_ : nullptr; }
  bool ok() const { return base_ != nullptr; }

 private:
  std::size_t size_, mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* end_ = nullptr;
};

}  // namespace hueh_test

#endif
