/*
 * Runs queued tasks on worker threads and on whichever threads wait for them, and divides rows
 * into blocks on top of that. Workers and waiters alike take tasks from the front of one queue
 * through RunOne, which releases the mutex while a task runs. That mutex guards the queue, the
 * done flags and stopping_, and one condition variable signals every change, so a woken thread
 * checks its condition again.
 */
#include "pipeline/row_threads.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace huehost {

struct ThreadPool::Task {
  std::function<void()> work;
  // Written before done is set under the mutex, so whoever sees done may read it.
  std::exception_ptr failure;
  bool done = false;
};

ThreadPool::ThreadPool(unsigned workers) {
  try {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads than asked: the waiters make up for them.
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker cannot miss it between its check and its wait. Workers
    // empty the queue before they look at it.
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

ThreadPool::Handle ThreadPool::Submit(std::function<void()> work) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(task);
  }
  // Waking a single thread could pick a waiter whose own task has just finished, which would
  // return and leave this one queued.
  changed_.notify_all();
  return task;
}

bool ThreadPool::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  Handle task = std::move(queue_.front());
  queue_.pop_front();
  lock.unlock();
  try {
    task->work();
  } catch (...) {
    task->failure = std::current_exception();
  }
  // Destroys what the closure captured before any waiter learns that the task is done.
  task->work = nullptr;
  lock.lock();
  task->done = true;
  changed_.notify_all();
  return true;
}

void ThreadPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (RunOne(lock)) continue;
    if (stopping_) return;
    changed_.wait(lock);
  }
}

bool ThreadPool::Done(const Handle& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return task->done;
}

std::exception_ptr ThreadPool::Wait(const Handle& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!task->done) {
    if (!RunOne(lock)) changed_.wait(lock);
  }
  return task->failure;
}

void ThreadPool::WaitAll(std::vector<Handle>& tasks) {
  std::exception_ptr first;
  for (const Handle& task : tasks) {
    const std::exception_ptr failure = Wait(task);
    if (!first) first = failure;
  }
  // Cleared before the rethrow, so the caller can fill the same vector again either way.
  tasks.clear();
  if (first) std::rethrow_exception(first);
}

unsigned RowBlocks(int rows, unsigned threads) {
  if (rows <= 0) return 0;
  if (threads < 1) threads = 1;
  return static_cast<unsigned>(rows) < threads ? static_cast<unsigned>(rows) : threads;
}

unsigned ForEachRowBlock(ThreadPool& pool, int rows, unsigned threads,
                         const std::function<void(unsigned, int, int)>& work) {
  const unsigned blocks = RowBlocks(rows, threads);
  // Ten rows in four blocks start at 0, 2, 5 and 7, and the last ends at 10. The wider type keeps
  // the product from overflowing.
  const auto begin = [&](unsigned b) { return static_cast<int>(static_cast<long long>(rows) * b / blocks); };
  std::vector<ThreadPool::Handle> tasks;
  // Reserved up front so that push_back cannot fail after Submit and lose the handle of a task
  // that refers to `work`.
  tasks.reserve(blocks);
  std::exception_ptr failure;
  try {
    for (unsigned b = 1; b < blocks; ++b) {
      const int from = begin(b), to = begin(b + 1);
      tasks.push_back(pool.Submit([&work, b, from, to] { work(b, from, to); }));
    }
    // The calling thread takes the first block itself.
    if (blocks > 0) work(0, begin(0), begin(1));
  } catch (...) {
    // Held back until the other blocks have ended, since they still use `work`.
    failure = std::current_exception();
  }
  try {
    pool.WaitAll(tasks);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  return blocks;
}

unsigned DefaultThreads() {
  // The CPUs this process may run on (taskset, a container's CPU set), which
  // may be fewer than the machine has.
#if defined(_WIN32)
  DWORD_PTR allowed = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) && allowed != 0) {
    unsigned n = 0;
    // Each round clears the lowest set bit, so a mask of 1011 counts 3.
    for (; allowed != 0; allowed &= allowed - 1) ++n;
    return n;
  }
#elif defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace huehost
