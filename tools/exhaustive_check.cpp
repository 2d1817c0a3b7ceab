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
// Each (B, G, R, S) runs exactly once, every output byte compared and
// merge's alpha stepping like the slider, through each of: blend of 3- and
// 4-byte pixels (byte 3 must keep its pattern) and merge from 3- and 4-byte
// pixels, each with slider stride 0 and 1, on whole rows; the same eight
// shapes in short runs, each shape taking an eighth of the inputs (the
// tails' loads and stores are the shape's own, their arithmetic shared);
// and lone pixels through blend of 3-byte pixels (a lone pixel's path looks
// at no stride, and merge's turns it by the same function). Lone pixels,
// one call each, cost most; the row tests check merge's lone stores.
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

#include "hue_rotate.h"
#include "hueh.h"
#include "plugin_loader.h"
#include "row_kernels.h"

namespace {

// A job is one (R, G) and its 65,536 (B, S). With slider stride 0 they are
// 256 rows, one a value of S, each every B in turn. With slider stride 1 they
// are one row in which B = i mod 256 and S = (B + i / 256) mod 256 for pixel
// i: S changes at every pixel and differs from the S of any pixel up to 255
// places away, so a slider byte read for the wrong pixel shows.
constexpr uint32_t kJobPixels = 1u << 16;
constexpr uint32_t kStrideZeroRow = 256;
constexpr int kReported = 10;  // mismatches printed per kernel and check

uint8_t BOf(uint32_t i) { return static_cast<uint8_t>(i); }
uint8_t SOf(uint32_t i, uint32_t slider_stride) {
  return static_cast<uint8_t>(slider_stride == 0 ? i >> 8 : i + (i >> 8));
}

enum class Runs { kWhole, kShort, kLone };

struct Check {
  const char* name;
  bool merge;
  uint32_t colour_stride;  // blend's dst_stride, merge's src_stride
  uint32_t slider_stride;  // merge's alpha_stride too
  Runs runs;
  uint32_t share = 0;      // short runs: the jobs with (R + G) % 8 == share
};

// Short runs take every length from 2 to two widest passes and one more, in
// turn: every tail width (1 to 31) of a pass of 4, 8, 16 or 32 pixels, after
// none, one and two full passes, from start addresses of every alignment.
constexpr uint32_t kWidestPass = 32;  // at least any kernel's (AVX-512: 16 pixels)
constexpr uint32_t kLongestShortRun = 2 * kWidestPass + 1;
constexpr uint32_t kShortShares = 8;

// Processor time of the linux build's four vector kernels on an AMD Zen 5
// (shared): a whole-row check 50 to 85 s, a short-run shape over every input
// 80 to 105 s, lone pixels 280 s (through merge about 340 s), HueRotatePixel
// 135 s; 1,010 s in all, about two cores for 8 minutes. The whole rows and
// lone pixels sweep every input; the eight short-run shapes, whose tails
// share their arithmetic, take an eighth of the jobs each, so that every
// input runs through a tail once.
const Check kChecks[] = {
    {"blend 3-byte, slider stride 0", false, 3, 0, Runs::kWhole},
    {"blend 3-byte, slider stride 1", false, 3, 1, Runs::kWhole},
    {"blend 4-byte, slider stride 0", false, 4, 0, Runs::kWhole},
    {"blend 4-byte, slider stride 1", false, 4, 1, Runs::kWhole},
    {"merge 3-byte, slider stride 0", true, 3, 0, Runs::kWhole},
    {"merge 3-byte, slider stride 1", true, 3, 1, Runs::kWhole},
    {"merge 4-byte, slider stride 0", true, 4, 0, Runs::kWhole},
    {"merge 4-byte, slider stride 1", true, 4, 1, Runs::kWhole},
    {"blend 3-byte, slider stride 0, short runs", false, 3, 0, Runs::kShort, 0},
    {"blend 3-byte, slider stride 1, short runs", false, 3, 1, Runs::kShort, 1},
    {"blend 4-byte, slider stride 0, short runs", false, 4, 0, Runs::kShort, 2},
    {"blend 4-byte, slider stride 1, short runs", false, 4, 1, Runs::kShort, 3},
    {"merge 3-byte, slider stride 0, short runs", true, 3, 0, Runs::kShort, 4},
    {"merge 3-byte, slider stride 1, short runs", true, 3, 1, Runs::kShort, 5},
    {"merge 4-byte, slider stride 0, short runs", true, 4, 0, Runs::kShort, 6},
    {"merge 4-byte, slider stride 1, short runs", true, 4, 1, Runs::kShort, 7},
    {"blend 3-byte, lone pixels", false, 3, 0, Runs::kLone},
};
constexpr std::size_t kCheckCount = sizeof kChecks / sizeof kChecks[0];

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

// One job's inputs and the outputs HueRotatePixel gives, for both layouts
// (index: slider stride).
struct Job {
  uint32_t r = 0, g = 0;
  std::vector<uint8_t> colour[5];        // [3] and [4]: the source pixels
  std::vector<uint8_t> slider[2], alpha[2];
  std::vector<uint8_t> want[2][5];       // blend's 3 and 4 bytes a pixel
  std::vector<uint8_t> want_merge[2];    // merge's 4 bytes a pixel
  std::vector<uint8_t> work;

  Job() {
    for (const int w : {3, 4}) {
      colour[w].resize(w * kJobPixels);
      for (int l = 0; l < 2; ++l) want[l][w].resize(w * kJobPixels);
    }
    for (int l = 0; l < 2; ++l) {
      slider[l].resize(kJobPixels);
      alpha[l].resize(kJobPixels);
      want_merge[l].resize(4 * kJobPixels);
    }
    work.resize(4 * kJobPixels);
  }

  void Fill(uint32_t job) {
    r = job >> 8;
    g = job & 0xFF;
    std::vector<hueh::Bgr> turned(kJobPixels);  // index S * 256 + B
    for (uint32_t i = 0; i < kJobPixels; ++i) {
      turned[i] = hueh::HueRotatePixel(BOf(i), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                                       static_cast<uint8_t>(i >> 8));
    }
    for (uint32_t i = 0; i < kJobPixels; ++i) {
      // Byte 3 of 4-byte pixels: a pattern no output may take from.
      const uint8_t pattern = static_cast<uint8_t>(i * 97 + r * 13 + g * 7 + 0x35);
      const uint8_t px[4] = {BOf(i), static_cast<uint8_t>(g), static_cast<uint8_t>(r), pattern};
      std::memcpy(&colour[3][3 * i], px, 3);
      std::memcpy(&colour[4][4 * i], px, 4);
      for (uint32_t l = 0; l < 2; ++l) {
        const uint8_t s = SOf(i, l);
        slider[l][i] = s;
        alpha[l][i] = static_cast<uint8_t>(l == 0 ? s * 29 + r + 3 * g : ~pattern);
        const hueh::Bgr& t = turned[s * 256u + BOf(i)];
        const uint8_t out[4] = {t.b, t.g, t.r, pattern};
        std::memcpy(&want[l][3][3 * i], out, 3);
        std::memcpy(&want[l][4][4 * i], out, 4);
        const uint8_t merged[4] = {t.b, t.g, t.r, alpha[l][i]};
        std::memcpy(&want_merge[l][4 * i], merged, 4);
      }
    }
  }
};

// The calls of one check over the job's pixels, in rows of `row` pixels.
void Sweep(const Kernel& k, const Check& c, Job& job, uint8_t* out) {
  const uint32_t l = c.slider_stride, w = c.colour_stride;
  const uint32_t row = l == 0 ? kStrideZeroRow : kJobPixels;
  uint32_t next_short = 2;
  for (uint32_t start = 0; start < kJobPixels; start += row) {
    for (uint32_t first = start; first < start + row;) {
      uint32_t n = row;
      if (c.runs == Runs::kLone) n = 1;
      if (c.runs == Runs::kShort) {
        n = next_short;
        next_short = next_short == kLongestShortRun ? 2 : next_short + 1;
      }
      n = std::min(n, start + row - first);
      const uint8_t* slider = &job.slider[l][first];
      if (c.merge) {
        k.merge(&out[4 * first], 0, &job.colour[w][w * first], slider, &job.alpha[l][first], w, l, l,
                HUEH_MODE_COLOUR, n, HUEH_HUE_SLIDER);
      } else {
        k.blend(&out[w * first], 0, slider, w, l, HUEH_MODE_COLOUR, n, HUEH_HUE_SLIDER);
      }
      first += n;
    }
  }
}

void RunCheck(Kernel& k, std::size_t index, Job& job) {
  const Check& c = kChecks[index];
  if (c.runs == Runs::kShort && (job.r + job.g) % kShortShares != c.share) return;
  const uint32_t l = c.slider_stride, w = c.merge ? 4 : c.colour_stride;
  const std::vector<uint8_t>& want = c.merge ? job.want_merge[l] : job.want[l][w];
  const auto start = std::chrono::steady_clock::now();
  uint8_t* out = job.work.data();
  if (c.merge) {
    // Every byte starts unlike the byte it should become: one left out shows.
    for (uint32_t i = 0; i < 4 * kJobPixels; ++i) out[i] = static_cast<uint8_t>(~want[i]);
  } else {
    std::memcpy(out, job.colour[w].data(), w * kJobPixels);
  }
  Sweep(k, c, job, out);
  const bool same = std::memcmp(out, want.data(), w * kJobPixels) == 0;
  k.nanoseconds[index] += std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
  if (same) return;
  for (uint32_t i = 0; i < kJobPixels; ++i) {
    const uint8_t* got = &out[w * i];
    const uint8_t* expected = &want[w * i];
    if (std::memcmp(got, expected, w) == 0) continue;
    if (k.mismatches[index].fetch_add(1) >= kReported) continue;
    std::lock_guard<std::mutex> lock(print_mutex);
    std::printf("MISMATCH %s %s: B %u G %u R %u S %u gives", k.name.c_str(), c.name, BOf(i), job.g, job.r,
                SOf(i, l));
    for (uint32_t b = 0; b < w; ++b) std::printf(" %u", got[b]);
    std::printf(", want");
    for (uint32_t b = 0; b < w; ++b) std::printf(" %u", expected[b]);
    std::printf("\n");
  }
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
      Job job;
      for (uint32_t j; (j = next.fetch_add(1)) < (1u << 16);) {
        const auto fill = std::chrono::steady_clock::now();
        job.Fill(j);
        reference_nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - fill).count();
        for (auto& k : kernels) {
          for (std::size_t c = 0; c < kCheckCount; ++c) RunCheck(*k, c, job);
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
