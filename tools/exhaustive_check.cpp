// Compares every vector row kernel this machine can run with HueRotatePixel
// over all 2^32 combinations of B, G, R and S, on all cores, through both the blend
// row and the merge row, each on whole rows, in runs of 63 and 31 pixels
// and one pixel at a time.
// Prints the mismatches and the time; exits 1 on any. A kernel this
// processor cannot run is named as not checked. Arguments, if any, name the
// kernels to check (all by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hue_rotate.h"
#include "row_kernels.h"

namespace {

constexpr uint32_t kRowPixels = 1u << 16;  // every (B, G) for one (R, S)
constexpr int kReported = 10;              // mismatches printed per kernel
// Runs under two full passes take only short passes, every width from the
// full pass down, and end in a padded one: 63 = 32 + 16 + 8 + 7 for a kernel
// of 32-pixel passes, 31 = 16 + 8 + 7 for one of 16.
constexpr uint32_t kShortRuns[] = {63, 31};

struct KernelResult {
  std::atomic<uint64_t> blend_mismatches{0};
  std::atomic<uint64_t> merge_mismatches{0};
  std::atomic<int64_t> nanoseconds{0};
};

std::mutex print_mutex;

void Report(const char* kernel, const char* row, uint32_t b, uint32_t g, uint32_t r, uint32_t s,
            const uint8_t* got, const hueh::Bgr& want, std::atomic<uint64_t>& mismatches) {
  if (mismatches.fetch_add(1) >= kReported) return;
  std::lock_guard<std::mutex> lock(print_mutex);
  std::printf("MISMATCH %s %s: B %u G %u R %u S %u gives %u %u %u, want %u %u %u\n", kernel, row, b, g,
              r, s, got[0], got[1], got[2], want.b, want.g, want.r);
}

// Every byte `got` holds for the row against `want`, blend's 3-byte pixels
// or merge's 4-byte ones.
void Compare(const char* kernel, const char* row, uint32_t r, uint8_t s, const std::vector<uint8_t>& got,
             uint32_t width, uint8_t alpha, const std::vector<hueh::Bgr>& want, std::atomic<uint64_t>& mismatches) {
  for (uint32_t i = 0; i < kRowPixels; ++i) {
    const hueh::Bgr& w = want[i];
    const uint8_t* px = &got[width * i];
    if (px[0] != w.b || px[1] != w.g || px[2] != w.r || (width == 4 && px[3] != alpha)) {
      Report(kernel, row, i & 0xFF, i >> 8, r, s, px, w, mismatches);
    }
  }
}

// One row of every (B, G) for the given R and S, through one kernel: whole
// rows take the full passes, kShortRuns the short ones, runs of one the
// lone-pixel path.
void CheckRow(const hueh::RowKernels& k, KernelResult& result, uint32_t r, uint8_t s,
              const std::vector<uint8_t>& row, const std::vector<hueh::Bgr>& want,
              std::vector<uint8_t>& blended, std::vector<uint8_t>& merged) {
  const uint8_t alpha = static_cast<uint8_t>(r ^ s);
  for (const uint32_t run : {kRowPixels, kShortRuns[0], kShortRuns[1], 1u}) {
    const char* blend_name = run == kRowPixels ? "blend" : run == 1 ? "blend pixel by pixel" : "blend in short runs";
    const char* merge_name = run == kRowPixels ? "merge" : run == 1 ? "merge pixel by pixel" : "merge in short runs";
    const auto start = std::chrono::steady_clock::now();
    blended = row;
    // A byte the run leaves out shows: no pixel's alpha is its inverse.
    std::fill(merged.begin(), merged.end(), static_cast<uint8_t>(~alpha));
    for (uint32_t first = 0; first < kRowPixels; first += run) {
      const uint32_t n = kRowPixels - first < run ? kRowPixels - first : run;
      k.blend(&blended[3 * first], 0, &s, 3, 0, n);
      k.merge(&merged[4 * first], 0, &row[3 * first], &s, &alpha, 3, 0, 0, n);
    }
    result.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start).count();
    Compare(k.name, blend_name, r, s, blended, 3, alpha, want, result.blend_mismatches);
    Compare(k.name, merge_name, r, s, merged, 4, alpha, want, result.merge_mismatches);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t all = 0;
  const hueh::RowKernels* kernels = hueh::AllRowKernels(&all);
  std::vector<const hueh::RowKernels*> runnable;
  // The plain loops, first in the table, call HueRotatePixel itself: they are
  // the reference, and sweeping them would only double the time.
  for (std::size_t i = 1; i < all; ++i) {
    bool asked = argc < 2;
    for (int a = 1; a < argc; ++a) asked = asked || std::strcmp(argv[a], kernels[i].name) == 0;
    if (!asked) continue;
    if (kernels[i].supported()) {
      runnable.push_back(&kernels[i]);
    } else {
      std::printf("%-6s not checked: this processor cannot run it\n", kernels[i].name);
    }
  }
  std::vector<KernelResult> results(runnable.size());
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

  std::atomic<uint32_t> next{0};  // r << 8 | s
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<uint8_t> row(3 * kRowPixels), blended(3 * kRowPixels), merged(4 * kRowPixels);
      std::vector<hueh::Bgr> want(kRowPixels);
      for (uint32_t job; (job = next.fetch_add(1)) < (1u << 16);) {
        const uint32_t r = job >> 8;
        const uint8_t s = static_cast<uint8_t>(job);
        for (uint32_t i = 0; i < kRowPixels; ++i) {
          const uint8_t b = static_cast<uint8_t>(i), g = static_cast<uint8_t>(i >> 8);
          row[3 * i] = b, row[3 * i + 1] = g, row[3 * i + 2] = static_cast<uint8_t>(r);
          want[i] = hueh::HueRotatePixel(b, g, static_cast<uint8_t>(r), s);
        }
        for (std::size_t k = 0; k < runnable.size(); ++k) {
          CheckRow(*runnable[k], results[k], r, s, row, want, blended, merged);
        }
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  uint64_t total = 0;
  for (std::size_t k = 0; k < runnable.size(); ++k) {
    const uint64_t blend = results[k].blend_mismatches, merge = results[k].merge_mismatches;
    total += blend + merge;
    std::printf("%-6s blend %llu mismatches, merge %llu mismatches (%.1f s of %u threads)\n",
                runnable[k]->name, static_cast<unsigned long long>(blend),
                static_cast<unsigned long long>(merge), results[k].nanoseconds.load() * 1e-9, threads);
  }
  std::printf("checked all 4294967296 combinations of B, G, R, S per kernel and row in %.1f s on %u threads\n",
              seconds, threads);
  return total == 0 ? 0 : 1;
}
