// Streams an image through the plug-in a band of rows at a time: while one
// band is composited, the next one decodes (each input a task of its own)
// and the one before is encoded, all on one thread pool, so that memory
// holds three bands whatever the image's height.
#ifndef HUEH_HOST_BAND_PIPELINE_H
#define HUEH_HOST_BAND_PIPELINE_H

#include <cstdint>
#include <functional>

#include "pipeline/composite.h"
#include "pipeline/image_io.h"

namespace huehost {

struct BandInputs {
  ImageReader* base;
  ImageReader* slider;
  ImageReader* alpha;  // may be null
};

// Rows per band for rows of `row_bytes`: about two megabytes' worth.
uint32_t BandRows(std::size_t row_bytes, uint32_t height);

// The threads worth starting for `output`'s rows: at most `allowed`, and
// one for each megabyte of them (half a band, eight PNG deflate segments),
// so that a batch of small images, one process a CPU, starts no threads
// that would only wait for a CPU.
unsigned BandThreads(const ImageFormat& output, unsigned allowed);

// Reads every row of the inputs (all of one size) and Finishes them, hands
// each band to `compositor` and its output to `writer`, then Finishes the
// writer with the base's trailing metadata. `progress` hears the number of
// rows written after each band.
void RunBands(const BandInputs& inputs, RowCompositor& compositor, ImageWriter& writer, ThreadPool& pool,
              unsigned threads, const std::function<void(uint32_t)>& progress);

}  // namespace huehost

#endif
