// The host's threads: one pool that decodes, composites and encodes, kept
// for the whole run, and the sharing of an image's rows among them.
#ifndef HUEH_HOST_ROW_THREADS_H
#define HUEH_HOST_ROW_THREADS_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace huehost {

// Worker threads that run submitted tasks in order. A thread that waits for
// a task runs queued ones meanwhile, so that a task may wait for the tasks
// it submits, and a pool of no workers runs everything on its waiters.
class ThreadPool {
 public:
  struct Task;
  using Handle = std::shared_ptr<Task>;

  explicit ThreadPool(unsigned workers);
  // Every submitted task must have been waited for.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  Handle Submit(std::function<void()> work);
  // Whether the task has finished (for a caller that need not wait).
  bool Done(const Handle& task);
  // Returns once the task has run, with its failure, if any.
  std::exception_ptr Wait(const Handle& task);
  // Waits for every task, then rethrows the first failure in their order,
  // so that no task outlives what it works on.
  void WaitAll(std::vector<Handle>& tasks);

 private:
  void Work();
  // Runs one queued task, if there is one; `lock` is held on entry and exit.
  bool RunOne(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Handle> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Calls work(block, begin, end) once per block of rows [begin, end), in
// RowBlocks(rows, threads) blocks: the first on the calling thread, the
// others on `pool`. Blocks never overlap, so the result does not depend on
// their number. Returns the number of blocks.
unsigned ForEachRowBlock(ThreadPool& pool, int rows, unsigned threads,
                         const std::function<void(unsigned, int, int)>& work);

// The number of blocks ForEachRowBlock uses: `threads`, at most one a row.
unsigned RowBlocks(int rows, unsigned threads);

// One for each CPU this process may run on (its affinity), at least one.
unsigned DefaultThreads();

}  // namespace huehost

#endif
