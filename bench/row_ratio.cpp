// Speed-up of every row kernel, and of the exported path through the loaded
// library, over the plain loop, timed with std::chrono alone so that it also
// builds where Google Benchmark does not (the 32-bit Windows DLL under Wine).
// Each figure is the best of several rounds, all kernels timed in turn in
// each round, so that the ratios come from one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "random_rows.h"
#include "row_kernels.h"

namespace {

constexpr int kRounds = 7;

using hueh_bench::Rows;

struct Variant {
  std::string name;
  hueh::BlendRowFn blend = nullptr;
  hueh::MergeRowFn merge = nullptr;
  hueh_blend_fn exported_blend = nullptr;
  hueh_merge_fn exported_merge = nullptr;
};

struct Case {
  bool merge;
  uint32_t pixels, width, run;
};

// Nanoseconds per pixel of one pass over row `row` of the image, in runs of
// `run` pixels.
double Pass(const Variant& v, const Case& c, Rows& rows, uint32_t row) {
  const uint32_t base = c.pixels * row;
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t first = base; first + c.run <= base + c.pixels; first += c.run) {
    uint8_t* colour = &rows.colour[first * c.width];
    const uint8_t* slider = &rows.slider[first];
    if (c.merge) {
      uint8_t* out = &rows.out[4 * first];
      const uint8_t* alpha = &rows.alpha[first];
      if (v.merge) {
        v.merge(out, 0, colour, slider, alpha, c.width, 1, 1, c.run);
      } else {
        v.exported_merge(out, 0, colour, slider, alpha, c.width, 1, 1, HUEH_MODE_COLOUR, c.run, HUEH_HUE_SLIDER);
      }
    } else if (v.blend) {
      v.blend(colour, 0, slider, c.width, 1, c.run);
    } else {
      v.exported_blend(colour, 0, slider, c.width, 1, HUEH_MODE_COLOUR, c.run, HUEH_HUE_SLIDER);
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return ns / (c.pixels / c.run * c.run);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::vector<Variant> variants;
  std::size_t count = 0;
  const hueh::RowKernels* kernels = hueh::AllRowKernels(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (kernels[i].supported()) variants.push_back({kernels[i].name, kernels[i].blend, kernels[i].merge});
  }
  const hueh::PluginLibrary library(hueh::PluginBesideExecutable());
  if (library.ok()) {
    variants.push_back({"export", nullptr, nullptr, library.exports().blend, library.exports().merge});
  } else {
    std::printf("(no exported path: %s)\n", library.error().c_str());
  }
  std::printf("kernels built in: %zu, chosen for this CPU: %s\n\n", count, hueh::ChosenRowKernels().name);

  const uint32_t big = quick ? 65536 : 1048576;
  const Case cases[] = {
      {false, 4096, 4, 4096}, {false, big, 4, big}, {false, 4096, 3, 4096}, {false, big, 3, big},
      {false, 4096, 4, 1},    {false, 4096, 4, 3},  {false, 4096, 4, 8},    {false, 4096, 4, 16},
      {true, 4096, 4, 4096},  {true, big, 4, big},  {true, 4096, 3, 4096},  {true, big, 3, big},
      {true, 4096, 4, 1},     {true, 4096, 4, 3},   {true, 4096, 4, 8},     {true, 4096, 4, 16},
  };
  std::printf("%-6s %-6s %8s %6s", "row", "pixel", "pixels", "run");
  for (const Variant& v : variants) std::printf(" %16s", (v.name + " ns/px (x)").c_str());
  std::printf("\n");
  // Half a second of untimed work first, so that the first case is not timed
  // while the process (under Wine, its helper threads too) and the CPU's
  // clock are still starting up.
  {
    Rows rows(cases[0].pixels, cases[0].width);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
      for (const Variant& v : variants) Pass(v, cases[0], rows, 0);
    }
  }
  for (const Case& c : cases) {
    const uint32_t image_rows = hueh_bench::ImageRows(c.pixels);
    Rows rows(c.pixels * image_rows, c.width);
    std::vector<double> best(variants.size(), 1e300);
    const int passes = c.pixels >= 1000000 ? 1 : 20;
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < variants.size(); ++k) {
        for (int p = 0; p < passes; ++p) {
          best[k] = std::min(best[k], Pass(variants[k], c, rows, static_cast<uint32_t>(p) % image_rows));
        }
      }
    }
    std::printf("%-6s %-6s %8u %6u", c.merge ? "merge" : "blend", c.width == 4 ? "4-byte" : "3-byte", c.pixels,
                c.run);
    for (std::size_t k = 0; k < variants.size(); ++k) {
      std::printf("  %7.2f (%5.1fx)", best[k], best[0] / best[k]);
    }
    std::printf("\n");
  }
  return 0;
}
