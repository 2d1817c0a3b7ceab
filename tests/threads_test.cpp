// Hosts composite rows from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "guarded_buffer.h"
#include "plugin_under_test.h"

namespace {

using namespace hueh_test;

constexpr int kThreads = 16;
constexpr int kRows = 32;
constexpr uint32_t kWidth = 1000;

std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
  ByteSource source(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = source.Next();
  return bytes;
}

TEST(Threads, ConcurrentBlendsGiveTheSingleThreadedBytes) {
  std::vector<std::vector<uint8_t>> rows, sliders, expected;
  for (int r = 0; r < kThreads * kRows; ++r) {
    rows.push_back(RandomBytes(4 * kWidth, 2 * r + 1));
    sliders.push_back(RandomBytes(kWidth, 2 * r + 2));
  }
  expected = rows;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    Plugin().blend(expected[r].data(), 0, sliders[r].data(), 4, 1, HUEH_MODE_COLOUR, kWidth, HUEH_HUE_SLIDER);
  }

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = t; r < kThreads * kRows; r += kThreads) {
        Plugin().blend(rows[r].data(), 0, sliders[r].data(), 4, 1, HUEH_MODE_COLOUR, kWidth, HUEH_HUE_SLIDER);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t r = 0; r < rows.size(); ++r) ASSERT_EQ(rows[r], expected[r]) << "row " << r;
}

long ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<long>(getpid());
#endif
}

// A private copy of the library under test, beside it: loaded under another
// name it starts with fresh state, so that its first calls can be raced
// again. The name holds this process's id, as test programs run side by
// side and a copy overwritten while loaded would fault.
// Paths are UTF-8, which Windows' narrow paths are not.
std::string CopyOfPlugin(int n) {
  const std::filesystem::path plugin = std::filesystem::u8path(hueh_test::PluginPath());
  const std::filesystem::path copy =
      plugin.parent_path() / std::filesystem::u8path("threads-" + std::to_string(ProcessId()) + "-" +
                                                     std::to_string(n) + "-" + plugin.filename().u8string());
  std::filesystem::copy_file(plugin, copy, std::filesystem::copy_options::overwrite_existing);
  return copy.u8string();
}

// Every export at once, from a library's very first call, so that the kernel
// choice made on first use is raced as well: each thread writes only its own
// rows and all of them read the same slider, colour, grey and alpha rows.
TEST(Threads, EveryExportAtOnceOnSharedInputs) {
  constexpr int kStressThreads = 12;
  constexpr int kLoads = 6;
  constexpr int kRounds = 3;
  const std::vector<uint8_t> slider = RandomBytes(kWidth, 1), colour = RandomBytes(4 * kWidth, 2),
                             grey = RandomBytes(kWidth, 3), alpha = RandomBytes(kWidth, 4);
  struct Rows {
    std::vector<uint8_t> blended, merged, merged_grey;
    bool catalogue_ok = true;
  };
  // A thread's rows; the variant t moves the run and the strides.
  const auto run = [&](int t, const hueh::PluginExports& p, Rows& rows) {
    const uint32_t slider_stride = t % 3 == 0 ? 0 : 1;
    const uint32_t count = kWidth - 37 * static_cast<uint32_t>(t);
    rows.blended = RandomBytes(4 * kWidth, 100 + t);
    rows.merged.assign(4 * kWidth, 0);
    rows.merged_grey.assign(2 * kWidth, 0);
    for (int round = 0; round < kRounds; ++round) {
      rows.catalogue_ok &= p.get_blend_func_count() == 1 &&
                           std::strcmp(p.get_blend_func_key(0), "hueh") == 0 &&
                           p.get_blend_func_key(1) == nullptr &&
                           std::strlen(p.get_blend_func_name(0)) == 18 &&
                           p.get_blend_func_name(-1)[0] == '\0';
      p.blend(rows.blended.data(), 0, slider.data(), 4, slider_stride, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
      p.blend(rows.blended.data(), 0, slider.data(), 4, slider_stride, HUEH_MODE_GREY, count, HUEH_HUE_SLIDER);
      p.merge(rows.merged.data(), 0, colour.data(), slider.data(), alpha.data(), 4, slider_stride,
              1, HUEH_MODE_COLOUR, count, HUEH_HUE_SLIDER);
      p.merge(rows.merged_grey.data(), 0, grey.data(), slider.data(), alpha.data(), 1, 1, 4, HUEH_MODE_GREY,
              count, HUEH_HUE_SLIDER);
      p.merge(rows.merged.data(), 0, colour.data(), slider.data(), alpha.data(), 4, 1, 1, HUEH_MODE_COLOUR, count, 1);
    }
  };

  std::vector<Rows> alone(kStressThreads);
  for (int t = 0; t < kStressThreads; ++t) run(t, Plugin(), alone[t]);

  for (int load = 0; load < kLoads; ++load) {
    const std::string path = CopyOfPlugin(load);
    std::vector<Rows> concurrent(kStressThreads);
    {
      const hueh::PluginLibrary library(path);
      ASSERT_TRUE(library.ok()) << library.error();
      std::atomic<int> waiting{kStressThreads};
      std::vector<std::thread> threads;
      for (int t = 0; t < kStressThreads; ++t) {
        threads.emplace_back([&, t] {
          waiting.fetch_sub(1);
          while (waiting.load() > 0) std::this_thread::yield();
          run(t, library.exports(), concurrent[t]);
        });
      }
      for (std::thread& thread : threads) thread.join();
    }
    std::filesystem::remove(std::filesystem::u8path(path));

    for (int t = 0; t < kStressThreads; ++t) {
      SCOPED_TRACE(testing::Message() << "load " << load << ", thread " << t);
      EXPECT_TRUE(concurrent[t].catalogue_ok);
      EXPECT_EQ(concurrent[t].blended, alone[t].blended);
      EXPECT_EQ(concurrent[t].merged, alone[t].merged);
      EXPECT_EQ(concurrent[t].merged_grey, alone[t].merged_grey);
    }
  }
  EXPECT_EQ(RandomBytes(kWidth, 1), slider) << "a shared input row was written";
  EXPECT_EQ(RandomBytes(4 * kWidth, 2), colour) << "a shared input row was written";
}

}  // namespace
