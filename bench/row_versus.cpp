// One row kernel against its copy at an earlier commit, built into this
// binary beside it (bench/CMakeLists.txt, HUEH_BENCH_BEFORE): nanoseconds a
// pixel of each and today's speed over the earlier one's, so that one run on
// any processor gives today / before. The two are timed in turn, their order
// swapped every round, and each figure is the best of all rounds.
//   row_versus [--quick] [--rounds N] [KERNEL]   (KERNEL: AVX2 unless named)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "before_kernels.h"
#include "random_rows.h"

namespace {

using hueh_bench::Rows;

struct Variant {
  hueh_bench::BlendFn blend;
  hueh_bench::MergeFn merge;
};

struct Case {
  bool merge;
  uint32_t pixels, width, run;
};

// Nanoseconds per pixel of one sample: every row of the image in turn,
// `sweeps` times, in runs of `run` pixels (a sample long enough for a coarse
// clock: Wine's ticks are 100 ns).
double Sample(const Variant& v, const Case& c, Rows& rows, uint32_t image_rows, int sweeps) {
  const auto start = std::chrono::steady_clock::now();
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    for (uint32_t base = 0; base < c.pixels * image_rows; base += c.pixels) {
      for (uint32_t first = base; first + c.run <= base + c.pixels; first += c.run) {
        uint8_t* colour = &rows.colour[first * c.width];
        const uint8_t* slider = &rows.slider[first];
        if (c.merge) {
          v.merge(&rows.out[4 * first], 0, colour, slider, &rows.alpha[first], c.width, 1, 1, c.run);
        } else {
          v.blend(colour, 0, slider, c.width, 1, c.run);
        }
      }
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / (static_cast<double>(c.pixels / c.run * c.run) * image_rows * sweeps);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int rounds = 31;
  const char* name = "AVX2";
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[a], "--rounds") == 0 && a + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++a]));
    } else {
      name = argv[a];
    }
  }
  Variant before{}, today{};
  if (!hueh_bench::BeforeKernel(name, &before.blend, &before.merge)) {
    std::printf("no kernel %s at %s that this CPU runs\n", name, HUEH_BENCH_BEFORE_COMMIT);
    return 1;
  }
  if (!hueh_bench::TodayKernel(name, &today.blend, &today.merge)) {
    std::printf("no kernel %s in this build that this CPU runs\n", name);
    return 1;
  }
  std::printf("%s today against %s at %s, best of %d rounds (%u-bit code)\n\n", name, name, HUEH_BENCH_BEFORE_COMMIT,
              rounds, static_cast<unsigned>(8 * sizeof(void*)));

  const uint32_t big = quick ? 65536 : 1048576;
  const Case cases[] = {
      {false, 4096, 4, 4096}, {false, big, 4, big}, {false, 4096, 3, 4096}, {false, big, 3, big},
      {false, 4096, 4, 1},    {false, 4096, 4, 3},  {false, 4096, 4, 8},    {false, 4096, 4, 16},
      {false, 4096, 4, 64},   {true, 4096, 4, 4096}, {true, big, 4, big},   {true, 4096, 3, 4096},
      {true, big, 3, big},    {true, 4096, 4, 1},    {true, 4096, 4, 3},    {true, 4096, 4, 8},
      {true, 4096, 4, 16},
  };

  std::printf("%-6s %-6s %8s %6s %13s %12s %13s\n", "row", "pixel", "pixels", "run", "before ns/px", "today ns/px",
              "today/before");
  // Half a second of untimed work first, while the process and the CPU's
  // clock start up.
  {
    Rows rows(cases[0].pixels, cases[0].width);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      Sample(before, cases[0], rows, 1, 1);
      Sample(today, cases[0], rows, 1, 1);
    }
  }
  for (const Case& c : cases) {
    const uint32_t image_rows = hueh_bench::ImageRows(c.pixels);
    Rows rows(c.pixels * image_rows, c.width);
    const Variant* order[2] = {&before, &today};
    double best[2] = {1e300, 1e300};
    const int samples = c.pixels >= 1000000 ? 2 : 8, sweeps = c.pixels >= 1000000 ? 1 : 2;
    for (int round = 0; round < rounds; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const int k = turn ^ (round & 1);
        for (int n = 0; n < samples; ++n) best[k] = std::min(best[k], Sample(*order[k], c, rows, image_rows, sweeps));
      }
    }
    std::printf("%-6s %-6s %8u %6u %13.3f %12.3f %13.3f\n", c.merge ? "merge" : "blend",
                c.width == 4 ? "4-byte" : "3-byte", c.pixels, c.run, best[0], best[1], best[0] / best[1]);
  }
  return 0;
}
