// A byte buffer with a patterned guard zone on both sides, to prove that an
// operation wrote only the bytes it may write.
#ifndef HUEH_TESTS_GUARDED_BUFFER_H
#define HUEH_TESTS_GUARDED_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace hueh_test {

class GuardedBuffer {
 public:
  static constexpr std::ptrdiff_t kGuard = 64;

  // `size` usable bytes, filled with a seeded pattern; guards included.
  explicit GuardedBuffer(std::size_t size, uint32_t seed = 1);

  uint8_t* at(std::ptrdiff_t offset) { return bytes_.data() + kGuard + offset; }
  std::size_t size() const { return bytes_.size() - 2 * kGuard; }

  // Takes the current contents as the state to compare against.
  void Snapshot() { before_ = bytes_; }
  // Offsets (relative to at(0), guards included) that differ from the snapshot.
  std::set<std::ptrdiff_t> Changed() const;
  // The byte at `offset` as it was at the snapshot.
  uint8_t Before(std::ptrdiff_t offset) const { return before_[kGuard + offset]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> before_;
};

// True when every changed offset is in `allowed`.
bool OnlyChangedWithin(const GuardedBuffer& buffer, const std::set<std::ptrdiff_t>& allowed);

// A seeded generator of bytes, biased towards the ends of the range.
class ByteSource {
 public:
  explicit ByteSource(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint8_t Next();

 private:
  uint32_t state_;
};

}  // namespace hueh_test

#endif
