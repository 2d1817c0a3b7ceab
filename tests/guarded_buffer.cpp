/*
 * Fills the data and both guards from a seeded xorshift generator, keeps a copy, and later reports
 * the bytes that differ, so equal seeds and sizes give equal contents.
 */
#include "guarded_buffer.h"

namespace hueh_test {

GuardedBuffer::GuardedBuffer(std::size_t size, uint32_t seed)
    : bytes_(size + 2 * kGuard) {
  ByteSource source(seed);
  for (uint8_t& b : bytes_) b = source.Next();
  Snapshot();
}

std::set<std::ptrdiff_t> GuardedBuffer::Changed() const {
  std::set<std::ptrdiff_t> changed;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Index 0 becomes offset -64 and index 64 becomes offset 0.
    if (bytes_[i] != before_[i]) changed.insert(static_cast<std::ptrdiff_t>(i) - kGuard);
  }
  return changed;
}

bool OnlyChangedWithin(const GuardedBuffer& buffer, const std::set<std::ptrdiff_t>& allowed) {
  for (std::ptrdiff_t offset : buffer.Changed()) {
    if (allowed.count(offset) == 0) return false;
  }
  return true;
}

uint8_t ByteSource::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  const uint32_t x = state_;
  // Four of the eight cases give 0, 1, 254 or 255; the others take the top byte.
  switch (x & 7) {
    case 0: return 0;
    case 1: return 255;
    case 2: return static_cast<uint8_t>(x >> 24 & 1);
    case 3: return static_cast<uint8_t>(254 + (x >> 24 & 1));
    default: return static_cast<uint8_t>(x >> 24);
  }
}

}  // namespace hueh_test
