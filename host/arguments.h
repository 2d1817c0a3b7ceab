// The command line of huehost.
#ifndef HUEH_HOST_ARGUMENTS_H
#define HUEH_HOST_ARGUMENTS_H

#include <string>
#include <vector>

namespace huehost {

enum class Command { kHelp, kVersion, kList, kBlend, kMerge, kDemo };

struct Arguments {
  Command command = Command::kHelp;
  std::string plugin;              // empty: the library beside huehost
  unsigned threads = 0;            // 0: one per hardware thread
  std::vector<std::string> files;  // the command's own operands
  std::string alpha;               // merge --alpha
  std::string picture;             // demo --picture
  std::string slider;              // demo --slider
};

// Throws UsageError on a wrong call.
Arguments ParseArguments(int argc, const char* const* argv);

const char* HelpText();

}  // namespace huehost

#endif
