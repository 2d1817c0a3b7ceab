// The exhaustive sweep's one definition: which calls of `blend` and `merge`
// it makes over all 2^32 combinations of B, G, R and S, and what each must
// give (HueRotatePixel's bytes). tools/exhaustive_check.cpp runs it on the
// native builds' kernels, wasm/exhaustive_check.cpp through the WebAssembly
// module's exports; each brings the library's two functions and its threads.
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
// No allocation, no library beyond the C one's memcpy and memcmp: a Job
// lives wherever its runner puts it (about 2.4 MB).
#ifndef HUEH_TOOLS_EXHAUSTIVE_SWEEP_H
#define HUEH_TOOLS_EXHAUSTIVE_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hue_rotate.h"
#include "hueh.h"

namespace hueh_sweep {

// A job is one (R, G) and its 65,536 (B, S). With slider stride 0 they are
// 256 rows, one a value of S, each every B in turn. With slider stride 1 they
// are one row in which B = i mod 256 and S = (B + i / 256) mod 256 for pixel
// i: S changes at every pixel and differs from the S of any pixel up to 255
// places away, so a slider byte read for the wrong pixel shows.
constexpr uint32_t kJobs = 1u << 16;
constexpr uint32_t kJobPixels = 1u << 16;
constexpr uint32_t kStrideZeroRow = 256;

inline uint8_t BOf(uint32_t i) { return static_cast<uint8_t>(i); }
inline uint8_t SOf(uint32_t i, uint32_t slider_stride) {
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
constexpr Check kChecks[] = {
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

// One job's inputs and the outputs HueRotatePixel gives, for both layouts
// (index: slider stride).
struct Job {
  uint32_t r, g;
  uint8_t colour3[3 * kJobPixels], colour4[4 * kJobPixels];  // the source pixels
  uint8_t slider[2][kJobPixels], alpha[2][kJobPixels];
  uint8_t want3[2][3 * kJobPixels], want4[2][4 * kJobPixels];  // blend's
  uint8_t want_merge[2][4 * kJobPixels];
  uint8_t work[4 * kJobPixels];
  hueh::Bgr turned[kJobPixels];  // index S * 256 + B

  uint8_t* Colour(uint32_t width) { return width == 3 ? colour3 : colour4; }
  const uint8_t* Want(const Check& c) {
    return c.merge ? want_merge[c.slider_stride] : c.colour_stride == 3 ? want3[c.slider_stride] : want4[c.slider_stride];
  }

  void Fill(uint32_t job) {
    r = job >> 8;
    g = job & 0xFF;
    for (uint32_t i = 0; i < kJobPixels; ++i) {
      turned[i] = hueh::HueRotatePixel(BOf(i), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                                       static_cast<uint8_t>(i >> 8));
    }
    for (uint32_t i = 0; i < kJobPixels; ++i) {
      // Byte 3 of 4-byte pixels: a pattern no output may take from.
      const uint8_t pattern = static_cast<uint8_t>(i * 97 + r * 13 + g * 7 + 0x35);
      const uint8_t px[4] = {BOf(i), static_cast<uint8_t>(g), static_cast<uint8_t>(r), pattern};
      std::memcpy(&colour3[3 * i], px, 3);
      std::memcpy(&colour4[4 * i], px, 4);
      for (uint32_t l = 0; l < 2; ++l) {
        const uint8_t s = SOf(i, l);
        slider[l][i] = s;
        alpha[l][i] = static_cast<uint8_t>(l == 0 ? s * 29 + r + 3 * g : ~pattern);
        const hueh::Bgr& t = turned[s * 256u + BOf(i)];
        const uint8_t out[4] = {t.b, t.g, t.r, pattern};
        std::memcpy(&want3[l][3 * i], out, 3);
        std::memcpy(&want4[l][4 * i], out, 4);
        const uint8_t merged[4] = {t.b, t.g, t.r, alpha[l][i]};
        std::memcpy(&want_merge[l][4 * i], merged, 4);
      }
    }
  }
};

// Whether check `c` takes this job: short runs take their share.
inline bool Takes(const Check& c, const Job& job) {
  return c.runs != Runs::kShort || (job.r + job.g) % kShortShares == c.share;
}

// The calls of check `c` over the job's pixels (256 rows with slider
// stride 0, one row with stride 1), through `library`'s blend and merge.
template <class Library>
void Sweep(const Library& library, const Check& c, Job& job, uint8_t* out) {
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
      n = n < start + row - first ? n : start + row - first;
      const uint8_t* slider = &job.slider[l][first];
      if (c.merge) {
        library.merge(&out[4 * first], 0, &job.Colour(w)[w * first], slider, &job.alpha[l][first], w, l, l,
                      HUEH_MODE_COLOUR, n, HUEH_HUE_SLIDER);
      } else {
        library.blend(&out[w * first], 0, slider, w, l, HUEH_MODE_COLOUR, n, HUEH_HUE_SLIDER);
      }
      first += n;
    }
  }
}

// Runs check `c` on a job it takes and compares every byte: calls
// mismatch(i, got, want, width) for each pixel i that differs, and returns
// how many did.
template <class Library, class Mismatch>
uint32_t RunCheck(const Library& library, const Check& c, Job& job, Mismatch&& mismatch) {
  const uint32_t w = c.merge ? 4 : c.colour_stride;
  const uint8_t* want = job.Want(c);
  uint8_t* out = job.work;
  if (c.merge) {
    // Every byte starts unlike the byte it should become: one left out shows.
    for (uint32_t i = 0; i < 4 * kJobPixels; ++i) out[i] = static_cast<uint8_t>(~want[i]);
  } else {
    std::memcpy(out, job.Colour(w), w * kJobPixels);
  }
  Sweep(library, c, job, out);
  if (std::memcmp(out, want, w * kJobPixels) == 0) return 0;
  uint32_t mismatches = 0;
  for (uint32_t i = 0; i < kJobPixels; ++i) {
    if (std::memcmp(&out[w * i], &want[w * i], w) == 0) continue;
    ++mismatches;
    mismatch(i, &out[w * i], &want[w * i], w);
  }
  return mismatches;
}

}  // namespace hueh_sweep

#endif
