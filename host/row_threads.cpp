/*
 * Splits rows into contiguous blocks, at most one per thread, with the caller working beside the
 * pool.
 */
#include "row_threads.h"

#include <thread>
#include <vector>

namespace huehost {

unsigned RowBlocks(int rows, unsigned threads) {
  if (rows <= 0) return 0;
  if (threads < 1) threads = 1;
  return static_cast<unsigned>(rows) < threads ? static_cast<unsigned>(rows) : threads;
}

unsigned ForEachRowBlock(int rows, unsigned threads, const std::function<void(unsigned, int, int)>& work) {
  const unsigned blocks = RowBlocks(rows, threads);
  // The wide product cannot overflow an int; 10 rows in 3 blocks split at 0, 3, 6 and 10.
  const auto begin = [&](unsigned b) { return static_cast<int>(static_cast<long long>(rows) * b / blocks); };
  std::vector<std::thread> pool;
  pool.reserve(blocks);
  try {
    for (unsigned b = 1; b < blocks; ++b) pool.emplace_back(work, b, begin(b), begin(b + 1));
  } catch (...) {
    // Destroying a joinable thread terminates the program, so those already started are joined
    // first.
    for (std::thread& t : pool) t.join();
    throw;
  }
  // The calling thread takes the first block itself.
  if (blocks > 0) work(0, begin(0), begin(1));
  for (std::thread& t : pool) t.join();
  return blocks;
}

unsigned DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace huehost
