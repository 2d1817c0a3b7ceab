// huehost: a reference host that composites PNG images through the plug-in
// loaded at run time.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "arguments.h"
#include "catalogue_list.h"
#include "composite.h"
#include "demo_picture.h"
#include "host_error.h"
#include "plugin_loader.h"
#include "png_file.h"
#include "row_threads.h"

namespace {

using namespace huehost;

// Runs one command and turns the outcome into an exit status. Run answers help and version without
// a plug-in; for the rest it loads the library and passes its exports and a thread count to the
// chosen command. Blend and merge read PNGs that must match the base in size, while the demo makes
// its own pictures. Failures travel as exceptions up to main, which prints them to stderr and
// returns 2.
void SameSize(const Image& base, const std::string& base_path, const Image& other, const std::string& other_path) {
  if (other.width != base.width || other.height != base.height) {
    throw HostError(other_path + " is " + std::to_string(other.width) + "x" + std::to_string(other.height) +
                    " but " + base_path + " is " + std::to_string(base.width) + "x" +
                    std::to_string(base.height));
  }
}

// A bare file name would send the loader searching the system's library
// path; --plugin names a file.
std::string AsFilePath(const std::string& path) {
#if defined(_WIN32)
  // The colon makes a drive prefix count as a path, so C:x.dll is left alone.
  const char* separators = "/\\:";
#else
  const char* separators = "/";
#endif
  // For example, x.so becomes ./x.so, while lib/x.so passes unchanged.
  return path.find_first_of(separators) == std::string::npos ? "./" + path : path;
}

void Composite(const Arguments& args, const hueh::PluginExports& plugin, unsigned threads) {
  const int32_t index = FindHueSlider(plugin);
  const std::string& base_path = args.files[0];
  const std::string& slider_path = args.files[1];
  Image base = ReadPng(base_path);
  const Image slider = ReadPng(slider_path);
  SameSize(base, base_path, slider, slider_path);
  if (args.command == Command::kBlend) {
    BlendImage(plugin, index, base, slider, threads);
    WritePng(args.files[2], base);
    return;
  }
  Image alpha;
  if (!args.alpha.empty()) {
    alpha = ReadPng(args.alpha);
    SameSize(base, base_path, alpha, args.alpha);
  }
  // A null pointer, not the empty Image, tells the merge that no alpha file was given.
  const Image out = MergeImage(plugin, index, base, slider, args.alpha.empty() ? nullptr : &alpha, threads);
  WritePng(args.files[2], out);
}

void Demo(const Arguments& args, const hueh::PluginExports& plugin, unsigned threads) {
  const int32_t index = FindHueSlider(plugin);
  const Image picture = DemoPicture();
  const Image ramp = SliderRamp(picture.width, picture.height);
  // Blending overwrites the image it is given, so this copy keeps the picture intact for its own
  // optional output.
  Image result = picture;
  BlendImage(plugin, index, result, ramp, threads);
  const std::string out = args.files.empty() ? "demo.png" : args.files[0];
  // The entries point at the local images, which must stay in place until WritePngs returns.
  std::vector<PngOutput> outputs = {{out, &result}};
  if (!args.picture.empty()) outputs.push_back({args.picture, &picture});
  if (!args.slider.empty()) outputs.push_back({args.slider, &ramp});
  WritePngs(outputs);
  std::printf("wrote %s (%dx%d)\n", out.c_str(), result.width, result.height);
}

int Run(const Arguments& args) {
  if (args.command == Command::kHelp) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  if (args.command == Command::kVersion) {
    std::printf("huehost %s\n", HUEH_VERSION);
    return 0;
  }

  // The exports used below belong to this object, so it must live until the command is done.
  const hueh::PluginLibrary library(args.plugin.empty() ? hueh::PluginBesideExecutable() : AsFilePath(args.plugin));
  if (!library.ok()) throw HostError(library.error());
  const hueh::PluginExports& plugin = library.exports();
  const unsigned threads = args.threads ? args.threads : DefaultThreads();

  switch (args.command) {
    case Command::kList:
      PrintUtf8(CatalogueText(plugin));
      break;
    case Command::kBlend:
    case Command::kMerge:
      Composite(args, plugin, threads);
      break;
    case Command::kDemo:
      Demo(args, plugin, threads);
      break;
    default:
      break;
  }
  // Buffered output may fail only when flushed, as on a full disk; throwing turns that into status
  // 2.
  if (std::fflush(stdout) != 0) throw HostError("cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // UsageError is itself a std::exception, so its handler must come first to add the hint.
    return Run(ParseArguments(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "huehost: %s (try 'huehost --help')\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "huehost: %s\n", e.what());
  }
  return 2;
}
