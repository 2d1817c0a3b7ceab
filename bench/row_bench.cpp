// Blend and merge per row kernel, and through the loaded library, against
// the plain loop: nanoseconds per pixel and the speed-up over the plain loop
// of the same case, measured in the same run (the plain loop runs first).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "plugin_loader.h"
#include "random_rows.h"
#include "row_kernels.h"

namespace {

using hueh_bench::Rows;

const hueh::PluginLibrary& Library() {
  static const hueh::PluginLibrary library(hueh::PluginBesideExecutable());
  return library;
}

// How a variant is called: a kernel of the table or the exported function.
struct Variant {
  std::string name;
  hueh::BlendRowFn blend;
  hueh::MergeRowFn merge;
};

// Resolved once, so that a call costs what it costs a host.
hueh_blend_fn exported_blend = nullptr;
hueh_merge_fn exported_merge = nullptr;

void ExportedBlend(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                   uint32_t slider_stride, uint32_t count) {
  exported_blend(dst, position, slider, dst_stride, slider_stride, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
}

void ExportedMerge(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider,
                   const uint8_t* alpha, uint32_t src_stride, uint32_t slider_stride,
                   uint32_t alpha_stride, uint32_t count) {
  exported_merge(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
}

std::map<std::string, double>& PlainNanoseconds() {
  static std::map<std::string, double> ns;
  return ns;
}

// Runs of `run` pixels one after another over a row of `pixels`, as a host
// calls once per run, on the next row of the image each iteration.
void RowBenchmark(benchmark::State& state, Variant variant, bool merge, uint32_t pixels, uint32_t width,
                  uint32_t run, std::string key) {
  const uint32_t image_rows = hueh_bench::ImageRows(pixels);
  Rows rows(pixels * image_rows, width);
  uint64_t done = 0;
  uint32_t row = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint32_t base = pixels * row;
    row = row + 1 < image_rows ? row + 1 : 0;
    for (uint32_t first = base; first + run <= base + pixels; first += run) {
      if (merge) {
        variant.merge(&rows.out[4 * first], 0, &rows.colour[first * width], &rows.slider[first],
                      &rows.alpha[first], width, 1, 1, run);
      } else {
        variant.blend(&rows.colour[first * width], 0, &rows.slider[first], width, 1, run);
      }
    }
    benchmark::ClobberMemory();
    done += pixels / run * run;
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / done;
  state.counters["ns_per_px"] = ns;
  if (variant.name == "C") PlainNanoseconds()[key] = ns;
  const auto plain = PlainNanoseconds().find(key);
  if (plain != PlainNanoseconds().end()) state.counters["speedup"] = plain->second / ns;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Library().ok()) {
    std::fprintf(stderr, "row_bench: %s\n", Library().error().c_str());
    return 2;
  }
  exported_blend = Library().exports().blend;
  exported_merge = Library().exports().merge;
  std::vector<Variant> variants;
  std::size_t count = 0;
  const hueh::RowKernels* kernels = hueh::AllRowKernels(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (kernels[i].supported()) variants.push_back({kernels[i].name, kernels[i].blend, kernels[i].merge});
  }
  variants.push_back({"export", ExportedBlend, ExportedMerge});

  struct Case {
    uint32_t pixels, width, run;
  };
  const Case kCases[] = {
      {4096, 4, 4096}, {1048576, 4, 1048576}, {4096, 3, 4096}, {1048576, 3, 1048576},
      {4096, 4, 1},    {4096, 4, 3},          {4096, 4, 8},    {4096, 4, 16},
  };
  for (const bool merge : {false, true}) {
    for (const Case& c : kCases) {
      const std::string key = std::string(merge ? "merge" : "blend") + "/px" + std::to_string(c.width) +
                              "/row" + std::to_string(c.pixels) + "/run" + std::to_string(c.run);
      for (const Variant& v : variants) {
        benchmark::RegisterBenchmark((key + "/" + v.name).c_str(), RowBenchmark, v, merge, c.pixels, c.width,
                                     c.run, key)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
