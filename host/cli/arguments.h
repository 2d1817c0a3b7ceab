// The command line of huehost.
#ifndef HUEH_HOST_ARGUMENTS_H
#define HUEH_HOST_ARGUMENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/image_io.h"

namespace huehost {

enum class Command { kHelp, kVersion, kList, kBlend, kMerge, kDemo };

struct Arguments {
  Command command = Command::kHelp;
  std::string plugin;              // empty: the library beside huehost
  unsigned threads = 0;            // 0: one per allowed CPU, at most one per MB of rows
  int compression = -1;            // zlib level; -1: the writer's default
  int quality = -1;                // JPEG quality 1 to 100; -1: the writer's default
  bool quiet = false;              // no progress line, no notes
  OutputFormat format = OutputFormat::kByName;  // --format png|jpeg
  bool force = false;              // --force: replace a read-only output
  std::vector<std::string> files;  // the command's own operands
  // blend and merge: a SLIDER given as a number, a uniform slider layer.
  std::optional<uint8_t> slider_value;
  std::string alpha;               // merge --alpha
  std::string picture;             // demo --picture
  std::string slider;              // demo --slider
};

// `words` is the whole command line, the program's name first. Throws
// UsageError on a wrong call, and HostError for an output that CheckOutput
// refuses, or a SLIDER that looks like a number but is no value from 0 to
// 255, so that a call that will fail does no work first.
Arguments ParseArguments(const std::vector<std::string>& words);

std::string HelpText();

}  // namespace huehost

#endif
