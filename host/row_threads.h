// Shares the rows of an image among threads in contiguous blocks.
#ifndef HUEH_HOST_ROW_THREADS_H
#define HUEH_HOST_ROW_THREADS_H

#include <functional>

namespace huehost {

// Calls work(block, begin, end) once per block of rows [begin, end), each on
// its own thread; blocks never overlap, so the result does not depend on
// `threads`. Returns the number of blocks used (at most `threads`).
unsigned ForEachRowBlock(int rows, unsigned threads, const std::function<void(unsigned, int, int)>& work);

// The number of blocks ForEachRowBlock will use.
unsigned RowBlocks(int rows, unsigned threads);

// One per hardware thread, at least one.
unsigned DefaultThreads();

}  // namespace huehost

#endif
