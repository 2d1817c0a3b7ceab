// Memory for rows that a decoder fills: zeroed by calloc, which takes a
// large block straight from the system as pages that become resident only
// when first written. A file whose header claims huge rows but whose data
// ends early so costs only the rows its data filled, and no byte is ever
// undefined (libspng ORs the pixels of an interlaced packed row into place).
#ifndef HUEH_HOST_ROW_BUFFER_H
#define HUEH_HOST_ROW_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace huehost {

class RowBuffer {
 public:
  RowBuffer() = default;
  // Throws std::bad_alloc when the system has no such block.
  explicit RowBuffer(std::size_t size) : bytes_(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1))), size_(size) {
    if (!bytes_) throw std::bad_alloc();
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace huehost

#endif
