// Hosts composite rows from several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "guarded_buffer.h"
#include "plugin_under_test.h"

namespace {

using namespace hueh_test;

constexpr int kThreads = 16;
constexpr int kRows = 32;
constexpr uint32_t kWidth = 1000;

std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
  ByteSource source(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = source.Next();
  return bytes;
}

TEST(Threads, ConcurrentBlendsGiveTheSingleThreadedBytes) {
  std::vector<std::vector<uint8_t>> rows, sliders, expected;
  for (int r = 0; r < kThreads * kRows; ++r) {
    rows.push_back(RandomBytes(4 * kWidth, 2 * r + 1));
    sliders.push_back(RandomBytes(kWidth, 2 * r + 2));
  }
  expected = rows;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    Plugin().blend(expected[r].data(), 0, sliders[r].data(), 4, 1, 3, kWidth, 0);
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = t; r < kThreads * kRows; r += kThreads) {
        Plugin().blend(rows[r].data(), 0, sliders[r].data(), 4, 1, 3, kWidth, 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(rows[r], expected[r]) << "row " << r;
}

}  // namespace
