// Every row kernel of the table against the plain row loops, byte for byte:
// visited pixels, untouched bytes and guard zones alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <set>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "guarded_buffer.h"
#include "page_end.h"
#include "row.h"
#include "row_counter.h"
#include "row_kernels.h"
#include "run_plan.h"
#include "row_walk.h"

namespace {

using namespace hueh_test;

std::vector<const hueh::RowKernels*> Runnable() {
  std::size_t count = 0;
  const hueh::RowKernels* all = hueh::AllRowKernels(&count);
  std::vector<const hueh::RowKernels*> runnable;
  for (std::size_t i = 1; i < count; ++i) {  // the plain loops are the reference
    if (all[i].supported()) runnable.push_back(&all[i]);
  }
  return runnable;
}

// Which pixels of a filled row may be grey: fast paths for whole passes
// without a grey are taken only on rows mostly or wholly chromatic.
enum class Greys { kBiased, kNone, kFew };

// Pixels biased towards ties and the ends of the range, and towards greys
// unless `greys` says otherwise (kFew: every 45th pixel).
void FillPixels(uint8_t* bytes, const Walk& walk, uint32_t pixels, uint32_t seed, Greys greys = Greys::kBiased) {
  ByteSource source(seed);
  for (uint32_t k = 0; k < pixels; ++k) {
    uint8_t* px = bytes + walk.Offset(k);
    const uint8_t x = source.Next(), y = source.Next(), z = source.Next();
    switch (source.Next() % 6) {
      case 0: px[0] = px[1] = px[2] = x; break;                // grey
      case 1: px[0] = x, px[1] = px[2] = y; break;             // green and red tie
      case 2: px[0] = px[2] = x, px[1] = y; break;             // blue and red tie
      case 3: px[0] = px[1] = x, px[2] = y; break;             // blue and green tie
      default: px[0] = x, px[1] = y, px[2] = z; break;
    }
    if (greys != Greys::kBiased && px[0] == px[1] && px[1] == px[2]) px[2] ^= 0x80;
    if (greys == Greys::kFew && k % 45 == 44) px[0] = px[1] = px[2];
  }
}

// The counter loop by hand, as the reference for the visit count.
uint32_t Visits(uint32_t position, uint32_t stride, uint32_t count) {
  uint32_t visits = 0;
  for (uint32_t c = position, end = position + count * stride; c < end; c += stride) ++visits;
  return visits;
}

struct RowRun {
  std::string name;
  uint32_t position, count, stride, slider_stride, alpha_stride;
  Greys greys = Greys::kBiased;
};

std::vector<RowRun> Runs() {
  std::vector<RowRun> runs;
  // Every length up to three full hand-overs to a kernel plus one, which also
  // crosses every vector group and tail.
  for (uint32_t stride : {3u, 4u, 5u}) {
    for (uint32_t slider_stride : {1u, 0u, Back(2)}) {
      for (uint32_t count = 0; count <= 3 * kWidestPass + 1; ++count) {
        runs.push_back({"stride " + std::to_string(stride) + " slider " + std::to_string(slider_stride) +
                            " count " + std::to_string(count),
                        0, count, stride, slider_stride, stride + 1});
      }
    }
  }
  for (const Greys greys : {Greys::kNone, Greys::kFew}) {
    for (uint32_t stride : {3u, 4u, 5u}) {
      for (uint32_t slider_stride : {1u, 3u, 4u, 0u}) {
        // Merge writes packed alpha bytes differently from strided ones;
        // kernels read rows of 1, 3 and 4 bytes a pixel in vectors.
        for (uint32_t alpha_stride : {stride + 1, 1u, 3u}) {
          for (uint32_t count : {31u, 32u, 33u, 64u, 97u, 200u}) {
            runs.push_back({std::string(greys == Greys::kNone ? "no grey" : "few greys") + ", stride " +
                                std::to_string(stride) + " slider " + std::to_string(slider_stride) + " alpha " +
                                std::to_string(alpha_stride) + " count " + std::to_string(count),
                            0, count, stride, slider_stride, alpha_stride, greys});
          }
        }
      }
    }
  }
  for (const RowCase& c : kRowCases) {
    runs.push_back({c.name, c.position, c.count, c.stride, c.slider_stride, c.alpha_stride});
  }
  runs.push_back({"backward to 0 and no further", 100, 60, Back(4), 1, Back(1)});
  runs.push_back({"long backward run", 1000, 200, Back(7), Back(3), 5});
  runs.push_back({"count wraps the end round to 20", 0, 0x40000005u, 4, 1, 1});
  runs.push_back({"end just past 2^32 - 1", 0xFFFFFF00u - 4 * 70, 70, 4, 1, 1});
  // The bounds of the usual run's short check: an end of 2^32 - 1 visits all,
  // one of 2^32 wraps to 0 and visits none.
  runs.push_back({"end at 2^32 - 1", 0xFFFFFFFFu - 4 * 70, 70, 4, 1, 1});
  runs.push_back({"end at 2^32", 0xFFFFFFFFu - 4 * 70 + 1, 70, 4, 1, 1});
  // Pixels that overlap each other, or another row: the plain order decides.
  for (uint32_t stride : {1u, 2u, Back(1), Back(2)}) {
    runs.push_back({"overlapping pixels, stride " + std::to_string(stride), 0, 40, stride, 1, 1});
  }
  return runs;
}

TEST(RowKernels, CounterVisitsMatchesTheCounterLoop) {
  ByteSource source(5);
  const uint32_t strides[] = {0, 1, 3, 4, 5, 1000, 0x7FFFFFFFu, 0x80000000u, Back(1), Back(3), Back(4), Back(1000)};
  for (int i = 0; i < 20000; ++i) {
    const uint32_t stride = strides[i % 12];
    uint32_t position = 0;
    for (int b = 0; b < 4; ++b) position = position << 8 | source.Next();
    const uint32_t count = (uint32_t{source.Next()} << 3 | source.Next() % 8);
    ASSERT_EQ(hueh::CounterVisits(position, stride, count), Visits(position, stride, count))
        << "position " << position << " stride " << stride << " count " << count;
  }
  EXPECT_EQ(hueh::CounterVisits(10, Back(3), 5), 4u);
  EXPECT_EQ(hueh::CounterVisits(0, 4, 0x40000005u), 5u);
  EXPECT_EQ(hueh::CounterVisits(0xFFFFFF00u, 4, 100), 0u);
  EXPECT_EQ(hueh::CounterVisits(7, 0, 100), 0u);
}

TEST(RowKernels, BlendMatchesThePlainLoop) {
  uint32_t seed = 1000;
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const RowRun& run : Runs()) {
      SCOPED_TRACE(std::string(kernel->name) + ": " + run.name);
      const uint32_t visits = Visits(run.position, run.stride, run.count);
      const uint32_t pixels = std::max<uint32_t>(visits, 1);
      const Walk d(run.stride, pixels, 3), s(run.slider_stride, pixels, 1);
      GuardedBuffer plain(d.size, ++seed), fast(d.size, seed), slider(s.size, ++seed);
      FillPixels(plain.at(0), d, visits, seed, run.greys);
      FillPixels(fast.at(0), d, visits, seed, run.greys);

      hueh::BlendRow_C(plain.at(d.first), run.position, slider.at(s.first), run.stride, run.slider_stride,
                       run.count);
      kernel->blend(fast.at(d.first), run.position, slider.at(s.first), run.stride, run.slider_stride,
                    run.count);

      for (std::ptrdiff_t o = -GuardedBuffer::kGuard; o < static_cast<std::ptrdiff_t>(d.size) + GuardedBuffer::kGuard; ++o) {
        ASSERT_EQ(fast.at(0)[o], plain.at(0)[o]) << "byte " << o;
      }
      EXPECT_TRUE(slider.Changed().empty());
    }
  }
}

TEST(RowKernels, MergeMatchesThePlainLoop) {
  uint32_t seed = 2000;
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const RowRun& run : Runs()) {
      SCOPED_TRACE(std::string(kernel->name) + ": " + run.name);
      const uint32_t visits = Visits(run.position, run.stride, run.count);
      const uint32_t pixels = std::max<uint32_t>(visits, 1);
      const Walk c(run.stride, pixels, 3), s(run.slider_stride, pixels, 1), a(run.alpha_stride, pixels, 1);
      GuardedBuffer src(c.size, ++seed), slider(s.size, ++seed), alpha(a.size, ++seed);
      FillPixels(src.at(0), c, visits, seed, run.greys);
      src.Snapshot();
      // Prefilled differently, so that a byte either run leaves out shows.
      GuardedBuffer plain(4 * pixels, ++seed), fast(4 * pixels, ++seed);

      hueh::MergeRow_C(plain.at(0), run.position, src.at(c.first), slider.at(s.first), alpha.at(a.first),
                       run.stride, run.slider_stride, run.alpha_stride, run.count);
      kernel->merge(fast.at(0), run.position, src.at(c.first), slider.at(s.first), alpha.at(a.first),
                    run.stride, run.slider_stride, run.alpha_stride, run.count);

      for (std::ptrdiff_t o = 0; o < 4 * static_cast<std::ptrdiff_t>(visits); ++o) {
        ASSERT_EQ(fast.at(0)[o], plain.at(0)[o]) << "byte " << o;
      }
      std::set<std::ptrdiff_t> written;
      for (std::ptrdiff_t o = 0; o < 4 * static_cast<std::ptrdiff_t>(visits); ++o) written.insert(o);
      EXPECT_TRUE(OnlyChangedWithin(fast, written));
      EXPECT_TRUE(OnlyChangedWithin(plain, written));
      EXPECT_TRUE(src.Changed().empty() && slider.Changed().empty() && alpha.Changed().empty());
    }
  }
}

// Run lengths for the rows at a page's edge: every count from 2 to 40, so
// that passes of 8 and 16 pixels end in every tail width, and two longer.
std::vector<uint32_t> EdgeCounts() {
  std::vector<uint32_t> counts;
  for (uint32_t count = 2; count <= 40; ++count) counts.push_back(count);
  counts.insert(counts.end(), {64u, 97u});
  return counts;
}

// Rows that end where readable memory ends: the last 4-byte pixel has no
// fourth byte there, and the slider byte of the last pixel, a grey one, is
// on the inaccessible page. Reading either would fault.
TEST(RowKernels, ReadNoByteThePlainLoopLeavesUnread) {
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const uint32_t stride : {3u, 4u}) {
      for (const uint32_t slider_stride : {1u, 4u}) {
        for (const uint32_t count : EdgeCounts()) {
          SCOPED_TRACE(std::string(kernel->name) + ": stride " + std::to_string(stride) + " slider " +
                       std::to_string(slider_stride) + " count " + std::to_string(count));
          const std::size_t row = stride * (count - 1) + 3, sliders = slider_stride * (count - 1);
          hueh_test::PageEnd colour(row), slider(sliders), alpha(count), src(row);
          ASSERT_TRUE(colour.ok() && slider.ok() && alpha.ok() && src.ok());
          ByteSource source(count + stride);
          for (std::size_t o = 0; o < row; ++o) colour.data()[o] = source.Next();
          for (std::size_t o = 0; o < sliders; ++o) slider.data()[o] = source.Next();
          for (uint32_t k = 0; k < count; ++k) alpha.data()[k] = source.Next();
          for (uint32_t k = 0; k + 1 < count; ++k) {
            uint8_t* px = colour.data() + k * stride;
            if (px[0] == px[1] && px[1] == px[2]) px[2] ^= 0x80;
          }
          uint8_t* last = colour.data() + (count - 1) * stride;
          last[0] = last[1] = last[2] = 77;
          std::copy(colour.data(), colour.data() + row, src.data());
          std::vector<uint8_t> plain(colour.data(), colour.data() + row), plain_slider(sliders + 1);
          std::copy(slider.data(), slider.data() + sliders, plain_slider.begin());

          hueh::BlendRow_C(plain.data(), 0, plain_slider.data(), stride, slider_stride, count);
          kernel->blend(colour.data(), 0, slider.data(), stride, slider_stride, count);
          ASSERT_TRUE(std::equal(plain.begin(), plain.end(), colour.data()));

          std::vector<uint8_t> plain_out(4 * count), fast_out(4 * count);
          hueh::MergeRow_C(plain_out.data(), 0, src.data(), plain_slider.data(), alpha.data(), stride,
                           slider_stride, 1, count);
          kernel->merge(fast_out.data(), 0, src.data(), slider.data(), alpha.data(), stride, slider_stride, 1,
                        count);
          ASSERT_EQ(fast_out, plain_out);
        }
      }
    }
  }
}

// Short rows that begin where accessible memory begins, colour and slider
// alike: a store that ends with the run, its mask keeping it to the run's
// bytes, reaches back over the inaccessible page and must neither write nor
// fault there.
TEST(RowKernels, TouchNoByteBeforeTheRow) {
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const uint32_t stride : {3u, 4u}) {
      for (const uint32_t count : EdgeCounts()) {
        SCOPED_TRACE(std::string(kernel->name) + ": stride " + std::to_string(stride) + " count " +
                     std::to_string(count));
        const std::size_t row = stride * count;
        hueh_test::PageStart colour(row), slider(count), alpha(count), src(row);
        ASSERT_TRUE(colour.ok() && slider.ok() && alpha.ok() && src.ok());
        ByteSource source(count + 3 * stride);
        for (std::size_t o = 0; o < row; ++o) colour.data()[o] = source.Next();
        for (uint32_t k = 0; k < count; ++k) slider.data()[k] = source.Next(), alpha.data()[k] = source.Next();
        std::copy(colour.data(), colour.data() + row, src.data());
        std::vector<uint8_t> plain(colour.data(), colour.data() + row);

        hueh::BlendRow_C(plain.data(), 0, slider.data(), stride, 1, count);
        kernel->blend(colour.data(), 0, slider.data(), stride, 1, count);
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), colour.data()));

        std::vector<uint8_t> plain_out(4 * count), fast_out(4 * count);
        hueh::MergeRow_C(plain_out.data(), 0, src.data(), slider.data(), alpha.data(), stride, 1, 1, count);
        kernel->merge(fast_out.data(), 0, src.data(), slider.data(), alpha.data(), stride, 1, 1, count);
        ASSERT_EQ(fast_out, plain_out);
      }
    }
  }
}

// A slider row inside the destination row: each pixel's slider byte may be
// one an earlier pixel has just written.
TEST(RowKernels, BlendWithTheSliderInsideTheRowMatchesThePlainLoop) {
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const std::ptrdiff_t slider_at : {-4, -3, -1, 0, 1, 2, 4}) {
      SCOPED_TRACE(std::string(kernel->name) + ": slider at " + std::to_string(slider_at));
      const uint32_t pixels = 50;
      const Walk d(4, pixels, 3);
      GuardedBuffer plain(d.size, 77), fast(d.size, 77);
      FillPixels(plain.at(0), d, pixels, 78);
      FillPixels(fast.at(0), d, pixels, 78);
      hueh::BlendRow_C(plain.at(0), 0, plain.at(slider_at), 4, 4, pixels);
      kernel->blend(fast.at(0), 0, fast.at(slider_at), 4, 4, pixels);
      for (std::ptrdiff_t o = -GuardedBuffer::kGuard; o < static_cast<std::ptrdiff_t>(d.size) + GuardedBuffer::kGuard; ++o) {
        ASSERT_EQ(fast.at(0)[o], plain.at(0)[o]) << "byte " << o;
      }
    }
  }
}

TEST(RowKernels, MergeIntoItsOwnInputMatchesThePlainLoop) {
  for (const hueh::RowKernels* kernel : Runnable()) {
    for (const std::ptrdiff_t src_at : {-4, 0, 2, 4, 8}) {
      SCOPED_TRACE(std::string(kernel->name) + ": source at " + std::to_string(src_at));
      const uint32_t pixels = 50;
      const Walk c(4, pixels, 3);
      GuardedBuffer plain(4 * pixels + 16, 91), fast(4 * pixels + 16, 91), slider(pixels, 92);
      FillPixels(plain.at(8 + src_at), c, pixels, 93);
      FillPixels(fast.at(8 + src_at), c, pixels, 93);
      hueh::MergeRow_C(plain.at(8), 0, plain.at(8 + src_at), slider.at(0), plain.at(8 + src_at + 3), 4, 1, 4,
                       pixels);
      kernel->merge(fast.at(8), 0, fast.at(8 + src_at), slider.at(0), fast.at(8 + src_at + 3), 4, 1, 4, pixels);
      for (std::ptrdiff_t o = -GuardedBuffer::kGuard; o < static_cast<std::ptrdiff_t>(4 * pixels + 16) + GuardedBuffer::kGuard; ++o) {
        ASSERT_EQ(fast.at(0)[o], plain.at(0)[o]) << "byte " << o;
      }
    }
  }
}

// Grey lanes and padding lanes must not divide by zero, nor anything raise a
// flag but inexact: the exports' floating-point guard leaves a host's state
// alone on that ground (plugin/float_state_guard.h). On x86 the SSE
// denormal flag counts too.
uint32_t RaisedFlags() {
  uint32_t flags = static_cast<uint32_t>(std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT));
#if defined(__SSE__)
  flags |= _mm_getcsr() & 0x1Fu;  // invalid, denormal, divide by zero, overflow, underflow; not inexact (0x20)
#endif
  return flags;
}
void ClearFlags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__SSE__)
  _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#endif
}

TEST(RowKernels, RaiseNoFlagButInexact) {
  const uint32_t pixels = 3 * kWidestPass + 1;
  const Walk d(4, pixels, 3);
  for (const hueh::RowKernels* kernel : Runnable()) {
    SCOPED_TRACE(kernel->name);
    GuardedBuffer row(d.size, 5), slider(pixels, 6), out(4 * pixels, 7);
    FillPixels(row.at(0), d, pixels, 8);
    for (uint32_t count = 1; count <= pixels; count += 7) {
      ClearFlags();
      kernel->merge(out.at(0), 0, row.at(0), slider.at(0), slider.at(0), 4, 1, 1, count);
      kernel->blend(row.at(0), 0, slider.at(0), 4, 1, count);
      ASSERT_EQ(RaisedFlags(), 0u) << "count " << count;
    }
  }
}

// The table lists the kernels fastest last: the choice is one this CPU runs,
// and it runs none after it. (The exports' own choice is checked through the
// test build of the library, ExportedKernel.)
TEST(RowKernels, TheChoiceRunsHereAndNothingFasterDoes) {
  std::size_t count = 0;
  const hueh::RowKernels* all = hueh::AllRowKernels(&count);
  const hueh::RowKernels* chosen = &hueh::ChosenRowKernels();
  ASSERT_TRUE(chosen >= all && chosen < all + count) << "chosen " << chosen->name;
  EXPECT_TRUE(chosen->supported()) << chosen->name;
  for (const hueh::RowKernels* k = chosen + 1; k < all + count; ++k) {
    EXPECT_FALSE(k->supported()) << k->name << " runs here and is faster than " << chosen->name;
  }
}

}  // namespace
