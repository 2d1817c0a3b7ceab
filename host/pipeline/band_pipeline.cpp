/*
 * Keeps three bands in flight in lockstep: at step s the pool decodes band s and encodes band s -
 * 2 while the calling thread drives the compositing of band s - 1. A band stays in the slot given
 * by its number modulo three, so the stages of one step touch different slots. The wait that ends
 * each step passes every slot on to its next stage and keeps a reader's or the writer's calls in
 * file order.
 */
#include "pipeline/band_pipeline.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "pipeline/row_buffer.h"

namespace huehost {

namespace {

// A band passes through three stages, one step each: decode, composite,
// encode. Three slots let all three run at once on different bands. Their
// memory becomes resident as the decoders fill it, so rows that a header
// claims but the file's data never reaches cost nothing.
constexpr unsigned kSlots = 3;

struct Slot {
  RowBuffer base, slider, alpha, out;
};

}  // namespace

// Rows of 12000 bytes give 2097152 / 12000 = 174 rows. Very long rows still get 8 and very short
// ones at most 1024, but never more than the image has. The result is at least 1, even for a
// height of 0, so RunBands can divide by it.
uint32_t BandRows(std::size_t row_bytes, uint32_t height) {
  constexpr std::size_t kBandBytes = std::size_t{2} << 20;
  const std::size_t rows = std::clamp<std::size_t>(kBandBytes / std::max<std::size_t>(row_bytes, 1), 8, 1024);
  return static_cast<uint32_t>(std::min<std::size_t>(rows, std::max<uint32_t>(height, 1)));
}

unsigned BandThreads(const ImageFormat& output, unsigned allowed) {
  constexpr uint64_t kWorkBytes = 1 << 20;
  const uint64_t pieces = (static_cast<uint64_t>(output.row_bytes()) * output.height + kWorkBytes - 1) / kWorkBytes;
  return static_cast<unsigned>(std::clamp<uint64_t>(pieces, 1, std::max(allowed, 1u)));
}

void RunBands(const BandInputs& inputs, RowCompositor& compositor, ImageWriter& writer, ThreadPool& pool,
              unsigned threads, const std::function<void(uint32_t)>& progress) {
  const ImageFormat base = inputs.base->format();
  const ImageFormat output = compositor.output();
  const bool merge = compositor.merges();
  const uint32_t height = base.height;
  const uint32_t band = BandRows(base.row_bytes(), height);
  const uint32_t bands = (height + band - 1) / band;
  // The last band may be short: 400 rows in bands of 174 make three bands, of 174, 174 and 52
  // rows.
  const auto rows_of = [&](uint32_t b) { return std::min(band, height - b * band); };

  struct Input {
    ImageReader* reader;
    RowBuffer Slot::*buffer;
  };
  std::vector<Input> readers = {{inputs.base, &Slot::base}, {inputs.slider, &Slot::slider}};
  if (inputs.alpha) readers.push_back({inputs.alpha, &Slot::alpha});

  Slot slots[kSlots];
  for (Slot& slot : slots) {
    for (const Input& input : readers) slot.*input.buffer = RowBuffer(input.reader->format().row_bytes() * band);
    if (merge) slot.out = RowBuffer(output.row_bytes() * band);
  }

  std::vector<ThreadPool::Handle> tasks;
  // The two extra steps drain the pipeline: three bands take steps 0 to 4, and band 2 is encoded
  // in step 4.
  for (uint32_t step = 0; step < bands + 2; ++step) {
    if (step < bands) {
      Slot& slot = slots[step % kSlots];
      const uint32_t rows = rows_of(step);
      const bool last = step + 1 == bands;
      for (const Input& input : readers) {
        tasks.push_back(pool.Submit([&slot, input, rows, last] {
          ImageReader& reader = *input.reader;
          reader.ReadRows((slot.*input.buffer).data(), reader.format().row_bytes(), rows);
          // Finishing here completes the base's metadata before writer.Finish reads it.
          if (last) reader.Finish();
        }));
      }
    }
    if (step >= 2) {
      const uint32_t b = step - 2;
      Slot& slot = slots[b % kSlots];
      const uint8_t* rows = merge ? slot.out.data() : slot.base.data();
      const uint32_t count = rows_of(b);
      tasks.push_back(pool.Submit([&writer, &output, rows, count] {
        writer.WriteRows(rows, output.row_bytes(), count);
      }));
    }
    if (step >= 1 && step - 1 < bands) {
      const uint32_t b = step - 1;
      Slot& slot = slots[b % kSlots];
      try {
        compositor.Run(slot.base.data(), slot.slider.data(), slot.alpha.data(), slot.out.data(), rows_of(b), pool,
                       threads);
      } catch (...) {
        // The queued tasks use the slots and locals of this function, so they must end before the
        // stack unwinds. Their own failures give way to the compositor's.
        try {
          pool.WaitAll(tasks);
        } catch (...) {
        }
        throw;
      }
    }
    pool.WaitAll(tasks);
    if (step >= 2 && progress) progress(std::min(height, (step - 1) * band));
  }
  writer.Finish(inputs.base->metadata());
}

}  // namespace huehost
