// Sweeps the library's exports, `blend` and `merge` resolved by name, over all
// 2^32 combinations of B, G, R and S against HueRotatePixel, once for every
// vector kernel this processor can run, on all the cores it may use.
//
// Each kernel runs in its own copy of the test build of the library
// (tests/restricted/, copied once a kernel beside this program), steered to it
// by HUEH_DISABLE when the copy first chooses; the copy must then name that
// kernel, or the check fails. One process holds every copy, so that the
// per-pixel function, the costliest step, runs once for all kernels.
//
// The calls and what they must give are the sweep's (exhaustive_sweep.h),
// which the WebAssembly module's check shares.
//
// Prints the mismatches, the time each check took and the total; exits 1 on
// any mismatch or a copy that chose another kernel. A kernel this processor
// cannot run is named as not checked. Arguments, if any, name the kernels to
// check (all by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#endif

#include "exhaustive_sweep.h"
#include "hue_rotate.h"
#include "hueh.h"
#include "plugin_loader.h"
#include "row_kernels.h"

namespace {

using hueh_sweep::Check;
using hueh_sweep::kCheckCount;
using hueh_sweep::kChecks;
using hueh_sweep::Runs;

constexpr int kReported = 10;  // mismatches printed per kernel and check

using ChosenKernelFn = const char*(HUEH_CALL*)(void);

// One kernel's copy of the test build, and what it found.
struct Kernel {
  std::string name;
  std::unique_ptr<hueh::PluginLibrary> library;
  hueh_blend_fn blend = nullptr;
  hueh_merge_fn merge = nullptr;
  std::atomic<uint64_t> mismatches[kCheckCount] = {};
  std::atomic<int64_t> nanoseconds[kCheckCount] = {};
};

std::mutex print_mutex;

void SetDisabled(const std::string& list) {
#if defined(_WIN32)
  _putenv(("HUEH_DISABLE=" + list).c_str());
  SetEnvironmentVariableA("HUEH_DISABLE", list.empty() ? nullptr : list.c_str());
#else
  setenv("HUEH_DISABLE", list.c_str(), 1);
#endif
}

unsigned UsableCores() {
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Seconds of processor time this process has had, all threads together:
// on a shared machine the fairer measure of what the sweep costs.
double ProcessorSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
  return (ticks(kernel) + ticks(user)) * 1e-7;
#else
  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
#endif
}

// Loads `name`'s copy with the kernels after it ruled out; null, having said
// why, unless the copy chose `name`.
std::unique_ptr<Kernel> LoadKernel(const std::string& name, const std::string& disabled) {
#if defined(_WIN32)
  const std::string file = "hueh_restricted_" + name + ".dll";
#else
  const std::string file = "libhueh_restricted_" + name + ".so";
#endif
  auto kernel = std::make_unique<Kernel>();
  kernel->name = name;
  SetDisabled(disabled);
  kernel->library = std::make_unique<hueh::PluginLibrary>(hueh::BesideExecutable(file));
  if (!kernel->library->ok()) {
    std::printf("%-6s cannot be checked: %s\n", name.c_str(), kernel->library->error().c_str());
    return nullptr;
  }
  const auto chosen = reinterpret_cast<ChosenKernelFn>(kernel->library->Symbol("hueh_test_chosen_kernel"));
  const char* got = chosen ? chosen() : "nothing (not the test build)";
  if (name != got) {
    std::printf("%-6s cannot be checked: with HUEH_DISABLE=%s %s chose %s\n", name.c_str(), disabled.c_str(),
                file.c_str(), got);
    return nullptr;
  }
  kernel->blend = kernel->library->exports().blend;
  kernel->merge = kernel->library->exports().merge;
  return kernel;
}

void RunCheck(Kernel& k, std::size_t index, hueh_sweep::Job& job) {
  const Check& c = kChecks[index];
  if (!hueh_sweep::Takes(c, job)) return;
  const auto start = std::chrono::steady_clock::now();
  hueh_sweep::RunCheck(k, c, job, [&](uint32_t i, const uint8_t* got, const uint8_t* want, uint32_t w) {
    if (k.mismatches[index].fetch_add(1) >= kReported) return;
    std::lock_guard<std::mutex> lock(print_mutex);
    std::printf("MISMATCH %s %s: B %u G %u R %u S %u gives", k.name.c_str(), c.name, hueh_sweep::BOf(i), job.g,
                job.r, hueh_sweep::SOf(i, c.slider_stride));
    for (uint32_t b = 0; b < w; ++b) std::printf(" %u", got[b]);
    std::printf(", want");
    for (uint32_t b = 0; b < w; ++b) std::printf(" %u", want[b]);
    std::printf("\n");
  });
  k.nanoseconds[index] += std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t all = 0;
  const hueh::RowKernels* table = hueh::AllRowKernels(&all);
  std::vector<std::unique_ptr<Kernel>> kernels;
  std::string not_checked;
  bool failed = false;
  // The plain loops, first in the table, call HueRotatePixel itself: they are
  // the reference, and sweeping them would only double the time.
  for (std::size_t i = 1; i < all; ++i) {
    bool asked = argc < 2;
    for (int a = 1; a < argc; ++a) asked = asked || std::strcmp(argv[a], table[i].name) == 0;
    if (!asked) continue;
    if (!table[i].supported()) {
      not_checked += std::string(not_checked.empty() ? "" : ", ") + table[i].name;
      continue;
    }
    std::string disabled;
    for (std::size_t later = i + 1; later < all; ++later) {
      disabled += std::string(disabled.empty() ? "" : ",") + table[later].name;
    }
    std::unique_ptr<Kernel> kernel = LoadKernel(table[i].name, disabled);
    if (kernel) {
      kernels.push_back(std::move(kernel));
    } else {
      failed = true;
    }
  }
  SetDisabled("");
  if (!not_checked.empty()) std::printf("not checked, this processor cannot run them: %s\n", not_checked.c_str());
  if (kernels.empty()) {
    std::printf("no kernel checked\n");
    return failed ? 1 : 0;
  }
  std::fflush(stdout);

  const unsigned threads = UsableCores();
  std::atomic<uint32_t> next{0};  // r << 8 | g
  std::atomic<int64_t> reference_nanoseconds{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      const auto job = std::make_unique<hueh_sweep::Job>();
      for (uint32_t j; (j = next.fetch_add(1)) < hueh_sweep::kJobs;) {
        const auto fill = std::chrono::steady_clock::now();
        job->Fill(j);
        reference_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - fill).count();
        for (auto& k : kernels) {
          for (std::size_t c = 0; c < kCheckCount; ++c) RunCheck(*k, c, *job);
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Each check's share of the processor time, from its share of the time
  // the threads were busy.
  const double processor = ProcessorSeconds();
  int64_t busy = reference_nanoseconds;
  for (const auto& k : kernels) {
    for (std::size_t c = 0; c < kCheckCount; ++c) busy += k->nanoseconds[c];
  }
  const double share = busy > 0 ? processor / static_cast<double>(busy) : 0;
  uint64_t total = 0;
  for (const auto& k : kernels) {
    for (std::size_t c = 0; c < kCheckCount; ++c) {
      const uint64_t m = k->mismatches[c];
      total += m;
      std::printf("%-6s %-42s %-16s %llu mismatches (%.1f s)\n", k->name.c_str(), kChecks[c].name,
                  kChecks[c].runs == Runs::kShort ? "an eighth" : "every input", static_cast<unsigned long long>(m),
                  k->nanoseconds[c].load() * share);
    }
  }
  std::printf("HueRotatePixel on every input, once for all kernels: %.1f s\n", reference_nanoseconds.load() * share);
  std::printf("checked the 4294967296 combinations of B, G, R, S in %.1f s on %u threads, "
              "%.1f s of processor time (the times above are shares of it)\n",
              seconds, threads, processor);
  return total == 0 && !failed ? 0 : 1;
}
