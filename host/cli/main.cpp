// huehost: a reference host that composites images through the plug-in
// loaded at run time.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "pipeline/band_pipeline.h"
#include "cli/catalogue_list.h"
#include "pipeline/composite.h"
#include "cli/demo_picture.h"
#include "files/file_names.h"
#include "host_error.h"
#include "pipeline/image_io.h"
#include "formats/exif.h"
#include "formats/image_readers.h"
#include "formats/image_writers.h"
#include "plugin_loader.h"
#include "cli/progress.h"
#include "pipeline/row_threads.h"

namespace {

using namespace huehost;

std::string Size(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Layers of another size are refused; where the base's Exif orientation
// explains the difference, the message says so.
void SameSize(const ImageReader& base, const std::string& base_path, const ImageReader& other,
              const std::string& other_path) {
  const ImageFormat& b = base.format();
  const ImageFormat& o = other.format();
  if (o.width == b.width && o.height == b.height) return;
  std::string message = other_path + " is " + Size(o.width, o.height) + " but " + base_path + " is " +
                        Size(b.width, b.height);
  const int orientation = ExifOrientation(base.metadata().exif);
  if (TurnsSideways(orientation) && o.width == b.height && o.height == b.width) {
    message += " (its Exif orientation " + std::to_string(orientation) + " turns it to " + Size(b.height, b.width) +
               " on display; huehost does not apply orientation)";
  }
  throw HostError(message);
}

// A slider given as a number: every pixel that value.
class UniformLayer final : public ImageReader {
 public:
  UniformLayer(uint32_t width, uint32_t height, uint8_t value) : value_(value) {
    format_.width = width;
    format_.height = height;
    format_.channels = 1;
  }
  void ReadRows(uint8_t* rows, std::size_t stride, uint32_t count) override {
    for (uint32_t k = 0; k < count; ++k) std::memset(rows + k * stride, value_, format_.width);
  }
  void Finish() override {}

 private:
  uint8_t value_;
};

// A bare file name would send the loader searching the system's library
// path; --plugin names a file.
std::string AsFilePath(const std::string& path) {
#if defined(_WIN32)
  const char* separators = "/\\:";
#else
  const char* separators = "/";
#endif
  return path.find_first_of(separators) == std::string::npos ? "./" + path : path;
}

// A failure of memory while a file opens is named after the file.
std::unique_ptr<ImageReader> Open(const std::string& path) {
  if (IsFolder(path)) throw HostError(path + ": is a folder, not an image file");
  try {
    return OpenImage(path);
  } catch (const std::bad_alloc&) {
    throw HostError(InputName(path) + ": does not fit in memory");
  }
}

// `decoders` tasks decode the inputs one file each, a serial stream that
// bounds the whole run: the encoder's segments in flight leave them their
// share of the pool.
WriteOptions WriteOptionsOf(const Arguments& args, ThreadPool& pool, unsigned threads, unsigned decoders) {
  WriteOptions options;
  options.compression = args.compression;
  options.quality = args.quality;
  options.threads = threads > decoders + 1 ? threads - decoders : 1;
  options.pool = &pool;
  options.format = args.format;
  options.force = args.force;
  return options;
}

// The run's one pool: with the calling thread, which composites a block of
// every band and runs tasks while it waits, `threads` threads in all.
unsigned PoolWorkers(unsigned threads) { return threads > 1 ? threads - 1 : 0; }

// --threads N as given; by default the CPUs this process may run on, and no
// more than `output`'s rows have work for.
unsigned ThreadsFor(const Arguments& args, const ImageFormat& output) {
  return args.threads ? args.threads : BandThreads(output, DefaultThreads());
}

void Composite(const Arguments& args, const hueh::PluginExports& plugin) {
  const int32_t index = FindHueSlider(plugin);
  const bool merge = args.command == Command::kMerge;
  // As messages name them: "-" is standard input or output.
  const std::string base_path = InputName(args.files[0]);
  const std::string slider_path = InputName(args.files[1]);
  const std::string out_path = OutputName(args.files[2]);
  std::unique_ptr<ImageReader> base = Open(args.files[0]);
  std::unique_ptr<ImageReader> slider =
      args.slider_value ? std::unique_ptr<ImageReader>(std::make_unique<UniformLayer>(
                              base->format().width, base->format().height, *args.slider_value))
                        : Open(args.files[1]);
  SameSize(*base, base_path, *slider, slider_path);
  std::unique_ptr<ImageReader> alpha;
  if (!args.alpha.empty()) {
    alpha = Open(args.alpha);
    SameSize(*base, base_path, *alpha, InputName(args.alpha));
  }
  RowCompositor compositor(plugin, index, merge, base->format(), slider->format().channels,
                           alpha ? alpha->format().channels : 0);
  const unsigned threads = ThreadsFor(args, compositor.output());
  ThreadPool pool(PoolWorkers(threads));
  const WriteOptions options = WriteOptionsOf(args, pool, threads, alpha ? 3 : 2);
  const std::unique_ptr<ImageWriter> writer =
      CreateWriter(args.files[2], compositor.output(), base->metadata(), options);
  {
    Progress progress(!args.quiet && StderrIsTerminal(), merge ? "merge" : "blend", base->format().height);
    try {
      RunBands({base.get(), slider.get(), alpha.get()}, compositor, *writer, pool, threads,
               [&progress](uint32_t rows) { progress.Update(rows); });
    } catch (const std::bad_alloc&) {
      throw HostError(base_path + ": does not fit in memory: the bands of a " + std::to_string(base->format().width) +
                      "x" + std::to_string(base->format().height) + " image and its layers");
    }
  }
  // The inputs are closed before the output replaces one of them, which
  // Windows refuses while a file is open.
  const bool reduced_from_16_bits = base->reduced_from_16_bits();
  const bool dropped_cmyk_profile = base->dropped_cmyk_profile();
  const std::string left_out = LeftOutNote(base_path, args.files[2], base->metadata(), options);
  const std::string tables = WritesJpeg(args.files[2], options)
                                 ? JpegStandardTablesReason(compositor.output(), base->metadata(), args.quality)
                                 : std::string();
  base.reset();
  slider.reset();
  alpha.reset();
  writer->Commit();
  // After the work, so that a failure stays the one line on stderr.
  if (reduced_from_16_bits && !args.quiet) {
    std::fprintf(stderr, "huehost: note: %s has 16 bits per channel; %s keeps the high byte of each\n",
                 base_path.c_str(), out_path.c_str());
  }
  if (dropped_cmyk_profile && !args.quiet) {
    std::fprintf(stderr, "huehost: note: %s has a CMYK colour profile, left out of %s, whose pixels are RGB\n",
                 base_path.c_str(), out_path.c_str());
  }
  if (!left_out.empty() && !args.quiet) std::fprintf(stderr, "huehost: note: %s\n", left_out.c_str());
  if (!tables.empty() && !args.quiet) {
    std::fprintf(stderr, "huehost: note: %s has JPEG's standard Huffman tables: %s\n", out_path.c_str(),
                 tables.c_str());
  }
}

void Demo(const Arguments& args, const hueh::PluginExports& plugin) {
  const int32_t index = FindHueSlider(plugin);
  const Image picture = DemoPicture();
  const Image ramp = SliderRamp(picture.width, picture.height);
  const unsigned threads = ThreadsFor(args, picture);
  ThreadPool pool(PoolWorkers(threads));
  Image result = picture;
  RowCompositor(plugin, index, false, result, ramp.channels, 0)
      .Run(result.pixels.data(), ramp.pixels.data(), nullptr, nullptr, static_cast<uint32_t>(result.height), pool,
           threads);
  const std::string out = args.files.empty() ? "demo.png" : args.files[0];
  struct Output {
    std::string path;
    const Image* image;
  };
  std::vector<Output> outputs = {{out, &result}};
  if (!args.picture.empty()) outputs.push_back({args.picture, &picture});
  if (!args.slider.empty()) outputs.push_back({args.slider, &ramp});
  // All written before any is committed, so that a failure leaves none.
  std::vector<std::unique_ptr<ImageWriter>> writers;
  for (const Output& o : outputs) {
    writers.push_back(CreateWriter(o.path, *o.image, ImageMetadata{}, WriteOptionsOf(args, pool, threads, 0)));
    writers.back()->WriteRows(o.image->pixels.data(), o.image->row_bytes(), static_cast<uint32_t>(o.image->height));
    writers.back()->Finish(ImageMetadata{});
  }
  for (const std::unique_ptr<ImageWriter>& writer : writers) writer->Commit();
  // Standard output may be carrying an image.
  bool to_stdout = false;
  for (const Output& o : outputs) to_stdout = to_stdout || IsStandardStream(o.path);
  if (!to_stdout) std::printf("wrote %s (%ux%u)\n", out.c_str(), result.width, result.height);
}

int Run(const Arguments& args) {
  if (args.command == Command::kHelp) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (args.command == Command::kVersion) {
    std::printf("huehost %s\n", HUEH_VERSION);
    return 0;
  }

  const hueh::PluginLibrary library(args.plugin.empty() ? hueh::PluginBesideExecutable() : AsFilePath(args.plugin));
  if (!library.ok()) throw HostError(library.error());
  const hueh::PluginExports& plugin = library.exports();

  switch (args.command) {
    case Command::kList:
      PrintUtf8(CatalogueText(plugin));
      break;
    case Command::kBlend:
    case Command::kMerge:
      Composite(args, plugin);
      break;
    case Command::kDemo:
      Demo(args, plugin);
      break;
    default:
      break;
  }
  if (std::fflush(stdout) != 0) throw HostError("cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(ParseArguments(Utf8Arguments(argc, argv)));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "huehost: %s (try 'huehost --help')\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "huehost: %s\n", e.what());
  }
  return 2;
}
