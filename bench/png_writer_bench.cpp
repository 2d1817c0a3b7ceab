// Times huehost's PNG writer on one image for each zlib level and thread
// count, in one run, against the size of a reference encoding of the same
// image (ImageMagick's, made by png_writer_bench.sh).
//
//   png_writer_bench IN.png [--reference REF.png] [--levels 1-9] [--threads 1,4,8] [--runs 3]
//   png_writer_bench --stream WIDTHxHEIGHT [--levels 6] [--threads 8]
//
// --stream makes the rows of a noisy picture band by band instead of holding
// an image, so that the peak resident memory printed is the writer's own.
#include <png.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_error.h"
#include "formats/image_writers.h"

namespace {

// Expands a list such as "1-3,6" into 1, 2, 3, 6, keeping the order written and any duplicates.
// Empty text gives an empty list, and main then measures nothing for it.
std::vector<unsigned> List(const std::string& text) {
  std::vector<unsigned> values;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    // The last item has no comma after it, so it runs to the end of the text; at then becomes size
    // + 1, which ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
      values.push_back(static_cast<unsigned>(std::stoul(item)));
    } else {
      // Both ends are included, and a falling range such as "9-1" adds nothing.
      for (unsigned v = std::stoul(item.substr(0, dash)); v <= std::stoul(item.substr(dash + 1)); ++v) {
        values.push_back(v);
      }
    }
    at = end + 1;
  }
  return values;
}

// The image in the plug-in's order, as the writer receives it.
bool Load(const std::string& input, huehost::ImageFormat& format, std::vector<uint8_t>& pixels) {
  png_image image;
  // libpng's simplified API wants the struct zeroed and its version set before the read begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, input.c_str())) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), image.message);
    return false;
  }
  const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
  const bool colour = image.format & PNG_FORMAT_FLAG_COLOR;
  // Set between begin and finish, this makes libpng convert while decoding: palettes are expanded
  // and 16-bit samples become 8-bit, while alpha and colour stay as the file has them. It must
  // come before PNG_IMAGE_SIZE, which works from the new format.
  image.format = colour ? (alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR) : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is how main steps through them. No
  // background colour is needed because alpha is never removed.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), image.message);
    return false;
  }
  format = {image.width, image.height, static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(image.format))};
  png_image_free(&image);
  return true;
}

// A smooth picture with noise, one band of rows at a time.
void StreamBand(const huehost::ImageFormat& f, uint32_t y0, uint32_t count, std::vector<uint8_t>& band) {
  band.resize(f.row_bytes() * count);
  // Seeding from the band's first row alone gives every run, level and thread count the same
  // picture, so their sizes can be compared.
  uint32_t seed = y0 * 2654435761u + 1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t y = y0 + k;
    uint8_t* row = &band[k * f.row_bytes()];
    for (uint32_t x = 0; x < f.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int smooth = static_cast<int>((x / 7 + y / 5 + 40 * c) & 255);
        // The top three bits give noise from -4 to 3: at x = 70, y = 10, c = 1 the smooth part is
        // 10 + 2 + 40 = 52, so the byte lies in 48 to 55. Without the clamp, values near 0 or 255
        // would wrap round in the cast.
        row[x * 3 + c] = static_cast<uint8_t>(std::clamp(smooth + static_cast<int>(seed >> 29) - 4, 0, 255));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IN.png [--reference REF.png] [--levels 1-9] [--threads 1,4] [--runs 3]\n",
                 argv[0]);
    return 2;
  }
  const std::string input = argv[1];
  std::string stream_size;
  std::string reference;
  std::vector<unsigned> levels = List("1-9");
  std::vector<unsigned> thread_counts = {1};
  unsigned runs = 1;
  // Options come in pairs after the input, or after the size that follows --stream. An unknown
  // option is skipped with its value.
  for (int i = input == "--stream" ? 3 : 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--reference") reference = argv[i + 1];
    else if (option == "--levels") levels = List(argv[i + 1]);
    else if (option == "--threads") thread_counts = List(argv[i + 1]);
    else if (option == "--runs") runs = std::max(1u, static_cast<unsigned>(std::stoul(argv[i + 1])));
  }

  huehost::ImageFormat format;
  std::vector<uint8_t> pixels;
  // Streaming leaves pixels empty, and the code below takes that as the sign to generate rows.
  if (input == "--stream") {
    if (argc < 3 || std::sscanf(argv[2], "%ux%u", &format.width, &format.height) != 2) {
      std::fprintf(stderr, "--stream needs WIDTHxHEIGHT\n");
      return 2;
    }
    format.channels = 3;
  } else if (!Load(input, format, pixels)) {
    return 2;
  }
  const double reference_bytes =
      reference.empty() ? 0 : static_cast<double>(std::filesystem::file_size(reference));

  const std::string output = (std::filesystem::temp_directory_path() / "png_writer_bench.png").string();
  std::printf("%s: %ux%u, %d channels; best of %u runs\n", pixels.empty() ? "streamed rows" : input.c_str(),
              format.width, format.height, format.channels, runs);
  std::printf("%5s %7s %9s %12s %s\n", "level", "threads", "seconds", "bytes", reference.empty() ? "" : "vs reference");
  constexpr uint32_t kBand = 64;
  for (unsigned level : levels) {
    for (unsigned threads : thread_counts) {
      double best = 1e30;
      for (unsigned run = 0; run < runs; ++run) {
        // The time covers creating, writing, finishing, committing and destroying the writer, and
        // when streaming also the making of the rows.
        const auto start = std::chrono::steady_clock::now();
        try {
          auto writer = huehost::CreatePng(output, format, {}, {static_cast<int>(level), threads});
          std::vector<uint8_t> band;
          for (uint32_t y = 0; y < format.height; y += kBand) {
            // The last band may be short: a height of 150 gives 64, 64 and 22 rows.
            const uint32_t n = std::min(kBand, format.height - y);
            const uint8_t* rows = pixels.data() + y * format.row_bytes();
            if (pixels.empty()) {
              StreamBand(format, y, n, band);
              rows = band.data();
            }
            writer->WriteRows(rows, format.row_bytes(), n);
          }
          writer->Finish({});
          writer->Commit();
        } catch (const huehost::HostError& e) {
          std::fprintf(stderr, "%s\n", e.what());
          return 2;
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      // Every run writes the same path, so this is the size of the last one. A ratio of 1.050
      // means 5% larger than the reference.
      const double bytes = static_cast<double>(std::filesystem::file_size(output));
      std::printf("%5u %7u %9.3f %12.0f", level, threads, best, bytes);
      if (reference_bytes > 0) std::printf(" %12.3f", bytes / reference_bytes);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::filesystem::remove(output);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes. It is the peak of the whole process over every level and
  // thread count, so measuring one setting takes a run with that setting alone.
  std::printf("peak resident memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
