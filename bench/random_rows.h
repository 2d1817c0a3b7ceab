// The benchmarks' input: random chromatic pixels, so that every pixel takes
// the full arithmetic, with a slider byte and an alpha byte each, in rows
// of an image.
#ifndef HUEH_BENCH_RANDOM_ROWS_H
#define HUEH_BENCH_RANDOM_ROWS_H

#include <cstdint>
#include <random>
#include <vector>

namespace hueh_bench {

struct Rows {
  Rows(uint32_t pixels, uint32_t width) : colour(pixels * width), slider(pixels), alpha(pixels), out(4 * pixels) {
    std::mt19937 rng(pixels + width);
    for (uint32_t i = 0; i < pixels; ++i) {
      uint8_t* px = &colour[i * width];
      do {
        for (uint32_t c = 0; c < width; ++c) px[c] = static_cast<uint8_t>(rng());
      } while (px[0] == px[1] && px[0] == px[2]);
      slider[i] = static_cast<uint8_t>(rng());
      alpha[i] = static_cast<uint8_t>(rng());
    }
  }
  std::vector<uint8_t> colour, slider, alpha, out;
};

// Rows of the image a benchmark turns, one row a pass, as a host does: a
// row repeated lets the plain loop's branches be learned (merge of one row
// of 4,096 pixels over and over ran 26 against 40 ns/px). A long row holds
// more pixels than a predictor keeps.
inline uint32_t ImageRows(uint32_t pixels) { return pixels < 65536 ? 8 : 1; }

}  // namespace hueh_bench

#endif
