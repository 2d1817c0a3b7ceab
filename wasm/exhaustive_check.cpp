// The exhaustive sweep (tools/exhaustive_sweep.h) as a WebAssembly module of
// its own, calling `blend` and `merge` of the library's module, whose memory
// it shares: exhaustive_check.js instantiates the library, grows its memory,
// and gives this module that memory and the two exports as its imports. This
// module's data and stack lie from 1 MiB up (--global-base), past the
// library module's own pages, and its job in pages it grows the memory by.
// One job at a time; the script runs one such pair of modules a worker
// thread.
#include <cstdint>
#include <new>

#include "exhaustive_sweep.h"

extern "C" {

// The library module's exports.
__attribute__((import_module("hueh"), import_name("blend"))) void HuehBlend(uint8_t* dst, uint32_t position,
                                                                            const uint8_t* slider,
                                                                            uint32_t dst_stride,
                                                                            uint32_t slider_stride, int32_t mode,
                                                                            uint32_t count, int32_t index);
__attribute__((import_module("hueh"), import_name("merge"))) void HuehMerge(
    uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha,
    uint32_t src_stride, uint32_t slider_stride, uint32_t alpha_stride, int32_t mode, uint32_t count, int32_t index);

// The script's report of one pixel that differs: the check's index, B, G,
// R, S, and the bytes got and wanted (`width` of each).
__attribute__((import_module("sweep"), import_name("mismatch"))) void Mismatch(uint32_t check, uint32_t b, uint32_t g,
                                                                               uint32_t r, uint32_t s,
                                                                               const uint8_t* got,
                                                                               const uint8_t* want, uint32_t width);

}  // extern "C"

namespace {

struct Library {
  static void blend(uint8_t* dst, uint32_t position, const uint8_t* slider, uint32_t dst_stride,
                    uint32_t slider_stride, int32_t mode, uint32_t count, int32_t index) {
    HuehBlend(dst, position, slider, dst_stride, slider_stride, mode, count, index);
  }
  static void merge(uint8_t* out, uint32_t position, const uint8_t* src, const uint8_t* slider, const uint8_t* alpha,
                    uint32_t src_stride, uint32_t slider_stride, uint32_t alpha_stride, int32_t mode, uint32_t count,
                    int32_t index) {
    HuehMerge(out, position, src, slider, alpha, src_stride, slider_stride, alpha_stride, mode, count, index);
  }
};

hueh_sweep::Job* job;  // by sweep_fill's first call

}  // namespace

extern "C" {

__attribute__((export_name("sweep_checks"))) uint32_t SweepChecks() { return hueh_sweep::kCheckCount; }
__attribute__((export_name("sweep_jobs"))) uint32_t SweepJobs() { return hueh_sweep::kJobs; }

// Check `check`'s name, and whether it takes every input (or a share).
__attribute__((export_name("sweep_check_name"))) const char* SweepCheckName(uint32_t check) {
  return hueh_sweep::kChecks[check].name;
}
__attribute__((export_name("sweep_check_takes_all"))) bool SweepCheckTakesAll(uint32_t check) {
  return hueh_sweep::kChecks[check].runs != hueh_sweep::Runs::kShort;
}

// Fills job `j`: its inputs and HueRotatePixel's outputs. False when the
// memory cannot grow by a job.
__attribute__((export_name("sweep_fill"))) bool SweepFill(uint32_t j) {
  if (job == nullptr) {
    constexpr uint32_t kPage = 65536;
    const uint32_t pages = (sizeof(hueh_sweep::Job) + kPage - 1) / kPage;
    const int32_t first = __builtin_wasm_memory_grow(0, pages);
    if (first < 0) return false;
    job = new (reinterpret_cast<void*>(static_cast<uintptr_t>(first) * kPage)) hueh_sweep::Job;
  }
  job->Fill(j);
  return true;
}

// Runs check `check` on the filled job, if it takes it; returns the pixels
// that differ, each reported.
__attribute__((export_name("sweep_run"))) uint32_t SweepRun(uint32_t check) {
  const hueh_sweep::Check& c = hueh_sweep::kChecks[check];
  if (!hueh_sweep::Takes(c, *job)) return 0;
  return hueh_sweep::RunCheck(Library{}, c, *job, [&](uint32_t i, const uint8_t* got, const uint8_t* want, uint32_t w) {
    Mismatch(check, hueh_sweep::BOf(i), job->g, job->r, hueh_sweep::SOf(i, c.slider_stride), got, want, w);
  });
}

}  // extern "C"
