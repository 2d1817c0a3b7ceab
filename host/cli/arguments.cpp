/*
 * Turns the command line into a checked Arguments value. ParseArguments walks the words once,
 * takes the first operand as the command and later ones as its files, and hands option values to
 * small parsers that throw UsageError on bad text. Combinations are tested by CheckOperands after
 * the walk, since an option may stand before or after the command it belongs to. The SLIDER of
 * blend and merge is read as a number last, once the operand count is known to be right. Help and
 * version return early and skip those checks.
 */
#include "cli/arguments.h"

#include <cstdlib>
#include <cstring>

#include "files/file_names.h"
#include "host_error.h"
#include "formats/image_writers.h"

namespace huehost {

namespace {

constexpr unsigned kMaxThreads = 1024;

// The digits test is needed because strtoul by itself accepts leading spaces and a sign. A number
// too large for it comes back as the largest unsigned long, which the kMaxThreads limit then
// refuses, so errno need not be read.
unsigned ParseThreads(const std::string& text) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text.c_str(), &end, 10);
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || *end != '\0' || n < 1 || n > kMaxThreads) {
    throw UsageError("--threads takes a whole number from 1 to " + std::to_string(kMaxThreads) +
                     ", not '" + text + "'");
  }
  return static_cast<unsigned>(n);
}

// Exactly one digit is accepted, so '10' and '-1' both fail. The result is never -1, which
// Arguments keeps for a level that was not given.
int ParseCompression(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') {
    throw UsageError("--compression takes a zlib level from 0 to 9, not '" + text + "'");
  }
  return text[0] - '0';
}

// Three characters at most keep atoi within int's range. Text that fails the digit test becomes 0,
// which the range check refuses with the same message: '007' gives 7, while '0100' is refused for
// its length.
int ParseQuality(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
  const int n = digits ? std::atoi(text.c_str()) : 0;
  if (n < 1 || n > 100) throw UsageError("--quality takes a JPEG quality from 1 to 100, not '" + text + "'");
  return n;
}

OutputFormat ParseFormat(const std::string& text) {
  if (text == "png") return OutputFormat::kPng;
  if (text == "jpeg" || text == "jpg") return OutputFormat::kJpeg;
  throw UsageError("--format takes png or jpeg, not '" + text + "'");
}

// "-" is standard input or output: one input at most, one output at most,
// and an output whose format --format names.
void CheckStandardStreams(const Arguments& a, const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs) {
  std::size_t reading = 0, writing = 0;
  for (const std::string& path : inputs) reading += IsStandardStream(path);
  for (const std::string& path : outputs) writing += IsStandardStream(path);
  if (reading > 1) throw UsageError("at most one input may be '-' (standard input)");
  if (writing > 1) throw UsageError("at most one output may be '-' (standard output)");
  // The name '-' has no extension to choose a format by, so kByName cannot work here.
  if (writing > 0 && a.format == OutputFormat::kByName) {
    throw UsageError("an output to '-' (standard output) needs --format png or --format jpeg");
  }
}

// Whether `word` reads as a number of any kind: decimal digits with a sign,
// a point or an exponent, or hexadecimal after 0x, with spaces around them
// or not. Such a SLIDER is a value or a mistake, not a file's name.
bool LooksLikeNumber(const std::string& word) {
  // Tab to carriage return is a run of five characters in ASCII; with the space they are what
  // isspace accepts in the C locale, tested here without depending on the locale in force.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, end = word.size();
  while (i < end && space(word[i])) ++i;
  while (end > i && space(word[end - 1])) --end;
  if (i < end && (word[i] == '+' || word[i] == '-')) ++i;
  // More than two characters must remain, so a bare '0x' drops to the decimal branch, stops at the
  // x and counts as a name.
  if (end - i > 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) {
    i += 2;
    while (i < end && (digit(word[i]) || (word[i] >= 'a' && word[i] <= 'f') || (word[i] >= 'A' && word[i] <= 'F'))) ++i;
    return i == end;
  }
  // Counts digits on both sides of the point, so '.5' and '5.' are numbers but '.' alone is not.
  std::size_t digits = 0;
  while (i < end && digit(word[i])) ++i, ++digits;
  if (i < end && word[i] == '.') {
    ++i;
    while (i < end && digit(word[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < end && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < end && (word[i] == '+' || word[i] == '-')) ++i;
    // An exponent needs at least one digit of its own: '1e5' is a number, '1e' a name.
    const std::size_t start = i;
    while (i < end && digit(word[i])) ++i;
    if (i == start) return false;
  }
  // Anything left over makes the word a name. For '64.png' the scan takes '64.' and stops at the
  // p, so it returns false.
  return i == end;
}

// A SLIDER of digits alone is a slider value from 0 to 255; another word
// that looks like a number is refused, and any other is a file's name (a
// file named like a number is given with a directory, as ./64).
std::optional<uint8_t> SliderValue(const std::string& word) {
  if (!LooksLikeNumber(word)) return std::nullopt;
  // Leading zeros go first, so that the length limit counts significant digits: '0064' becomes
  // '64', and a word of zeros alone becomes '0'. The limit of three digits is tested before stoi,
  // which keeps stoi from throwing on a long number. '256' passes the length test and fails the
  // comparison; '64.5' and '-1' fail the digit test.
  const std::size_t first = word.find_first_not_of('0');
  const std::string digits = first == std::string::npos ? "0" : word.substr(first);
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 3 ||
      std::stoi(digits) > 255) {
    throw HostError("slider " + word + ": not a number from 0 to 255");
  }
  return static_cast<uint8_t>(std::stoi(digits));
}

Command ParseCommand(const std::string& word) {
  if (word == "help") return Command::kHelp;
  if (word == "version") return Command::kVersion;
  if (word == "list") return Command::kList;
  if (word == "blend") return Command::kBlend;
  if (word == "merge") return Command::kMerge;
  if (word == "demo") return Command::kDemo;
  throw UsageError("unknown command '" + word + "'");
}

// Names a command for error messages. Help and version fall to the empty string; ParseArguments
// returns for them before CheckOperands runs.
const char* CommandName(Command command) {
  switch (command) {
    case Command::kList: return "list";
    case Command::kBlend: return "blend";
    case Command::kMerge: return "merge";
    case Command::kDemo: return "demo";
    default: return "";
  }
}

// The options that decide an output's writer, as the command line gives them.
WriteOptions Chosen(const Arguments& a) {
  WriteOptions options;
  options.format = a.format;
  return options;
}

// The operand count is checked first, because the stream and output checks below index a.files[0]
// to a.files[2] for blend and merge.
void CheckOperands(const Arguments& a) {
  const std::size_t n = a.files.size();
  switch (a.command) {
    case Command::kList:
      if (n != 0) throw UsageError("list takes no operands");
      break;
    case Command::kBlend:
    case Command::kMerge:
      if (n != 3) {
        throw UsageError(std::string(CommandName(a.command)) + " takes BASE SLIDER OUT");
      }
      break;
    case Command::kDemo:
      if (n > 1) throw UsageError("demo takes at most one operand, OUT.png");
      break;
    default:
      break;
  }
  // merge writes alpha; whether blend does is known once the base is read.
  if (a.command == Command::kBlend || a.command == Command::kMerge) {
    // ALPHA counts as an input too, so 'merge - 64 out.png --alpha -' is refused for reading
    // standard input twice.
    CheckStandardStreams(a, {a.files[0], a.files[1], a.alpha}, {a.files[2]});
    CheckOutput(a.files[2], a.command == Command::kMerge, Chosen(a));
  }
  if (a.command == Command::kDemo) {
    // An empty string stands for an output that was not named, and the loop below passes over it.
    const std::string out = a.files.empty() ? std::string() : a.files[0];
    CheckStandardStreams(a, {}, {out, a.picture, a.slider});
    for (const std::string& path : {out, a.picture, a.slider}) {
      if (!path.empty()) CheckOutput(path, false, Chosen(a));
    }
  }
  // Empty can mean 'not given' here because ParseArguments refuses an option whose value is empty.
  if (!a.alpha.empty() && a.command != Command::kMerge) throw UsageError("--alpha belongs to merge");
  if ((!a.picture.empty() || !a.slider.empty()) && a.command != Command::kDemo) {
    throw UsageError("--picture and --slider belong to demo");
  }
}

}  // namespace

// Options may stand before, between or after the operands, and a repeated option replaces its
// earlier value. The walk starts at 1 to pass over the program's name.
Arguments ParseArguments(const std::vector<std::string>& words) {
  const int argc = static_cast<int>(words.size());
  Arguments a;
  bool have_command = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    // A word of one character is taken as an operand, which leaves '-' free to mean a standard
    // stream. The reference keeps to the option's own word even after ++i has moved on to its
    // value.
    const std::string& word = words[i];
    // A word such as -1 is an operand, for SliderValue to refuse.
    if (options_done || word.size() < 2 || word[0] != '-' || LooksLikeNumber(word)) {
      if (!have_command) {
        a.command = ParseCommand(word);
        // Returns at once, so later words are not looked at: 'help --bogus' still gives help.
        if (a.command == Command::kHelp || a.command == Command::kVersion) return a;
        have_command = true;
      } else {
        a.files.push_back(word);
      }
      continue;
    }
    // After '--' each word is an operand, which lets a file name begin with a dash. The command
    // itself may also come after it.
    if (word == "--") {
      options_done = true;
      continue;
    }
    // A fresh Arguments has kHelp as its command; options read so far are dropped.
    if (word == "-h" || word == "--help") return Arguments{};
    if (word == "-q" || word == "--quiet") {
      a.quiet = true;
      continue;
    }
    if (word == "--force") {
      a.force = true;
      continue;
    }
    if (word == "-V" || word == "--version") {
      Arguments version;
      version.command = Command::kVersion;
      return version;
    }
    // Options with a value take it as --name=VALUE or as the next word.
    const std::string::size_type eq = word.find('=');
    // Only the first '=' splits, so '--alpha=a=b.png' gives the value 'a=b.png'. Without one, eq
    // is npos and substr returns the whole word.
    const std::string name = word.substr(0, eq);
    std::string* target = nullptr;
    // Values that need parsing land in these locals first; comparing target with their addresses
    // below then picks the parser.
    std::string threads, compression, quality, format;
    if (name == "--plugin") target = &a.plugin;
    else if (name == "--threads") target = &threads;
    else if (name == "--compression") target = &compression;
    else if (name == "--quality") target = &quality;
    else if (name == "--format") target = &format;
    else if (name == "--alpha") target = &a.alpha;
    else if (name == "--picture") target = &a.picture;
    else if (name == "--slider") target = &a.slider;
    else throw UsageError("unknown option '" + word + "'");
    // The next word is taken as the value whatever it looks like, so '--alpha --force' names a
    // file '--force'.
    if (eq != std::string::npos) {
      *target = word.substr(eq + 1);
    } else if (i + 1 < argc) {
      *target = words[++i];
    } else {
      throw UsageError("option '" + name + "' needs a value");
    }
    // Catches '--alpha=' as well as an empty next word.
    if (target->empty()) throw UsageError("option '" + name + "' needs a value");
    if (target == &threads) a.threads = ParseThreads(threads);
    if (target == &compression) a.compression = ParseCompression(compression);
    if (target == &quality) a.quality = ParseQuality(quality);
    if (target == &format) a.format = ParseFormat(format);
  }
  if (!have_command) throw UsageError("no command given; usage: huehost [OPTION]... list|blend|merge|demo [ARG]...");
  CheckOperands(a);
  // Must follow CheckOperands, which guarantees three files for these commands. A word that does
  // not look like a number leaves slider_value empty, and files[1] then names an image.
  if (a.command == Command::kBlend || a.command == Command::kMerge) a.slider_value = SliderValue(a.files[1]);
  return a;
}

// The two writer defaults are put in from their constants, so the help follows them if they
// change; the other limits are plain text and must be kept in step with the parsers by hand.
std::string HelpText() {
  return std::string() +
      "Usage: huehost [OPTION]... COMMAND [ARG]...\n"
      "Composites images through the hue-change slider plug-in, as a host image editor does.\n"
      "\n"
      "Commands:\n"
      "  list                  print the plug-in's blend functions: index, key, display name\n"
      "                        (code page 932 shown as UTF-8) and the name's raw bytes in hex\n"
      "  blend BASE SLIDER OUT\n"
      "                        turn the hue of every BASE pixel by the first byte of the SLIDER\n"
      "                        pixel over it (grey, or blue of a colour image); OUT keeps BASE's\n"
      "                        channels and metadata; grey images pass through unchanged\n"
      "  merge BASE SLIDER OUT.png [--alpha ALPHA]\n"
      "                        the same, written with alpha (RGBA from a colour BASE, grey+alpha\n"
      "                        from a grey one); alpha from the first byte of each ALPHA pixel,\n"
      "                        else BASE's own alpha, else 255\n"
      "  demo [OUT]            composite a built-in hue and saturation chart with a slider ramp\n"
      "                        from 0 to 255 across its width (default OUT: demo.png)\n"
      "\n"
      "SLIDER is an image, or a number from 0 to 255 in digits for the same value everywhere;\n"
      "another number (64.5, 0x40, -1, 256) is refused, and a file named like a number is\n"
      "given with its directory, as ./64. A slider value s turns the hue by 359 * s / 255\n"
      "degrees, the turned hue then taken to whole degrees: 0 keeps it (give or take a few\n"
      "levels), 43 turns it by about 60, 64 by 90, 85 by 120, 128 by 180, 170 by 239, 191 by\n"
      "269 and 255 by 359.\n"
      "\n"
      "Options:\n"
      "  --plugin PATH         the plug-in library to load (default: the one beside huehost)\n"
      "  --threads N           threads for compositing and for compressing the output\n"
      "                        (default: one per CPU huehost may run on, fewer for a small image);\n"
      "                        the output is the same for any N\n"
      "  --compression N       zlib level of a PNG output, 0 (none, fastest) to 9 (smallest)\n"
      "                        (default " + std::to_string(kDefaultPngCompression) + ")\n"
      "  --quality N           JPEG quality, 1 to 100 (default " + std::to_string(kDefaultJpegQuality) + ")\n"
      "  --format png|jpeg     the output's format, whatever its name; needed for OUT '-'\n"
      "  --force               replace a read-only output\n"
      "  --alpha ALPHA         merge: the image that supplies the alpha channel\n"
      "  --picture PATH        demo: also write the built-in picture\n"
      "  --slider PATH         demo: also write the slider ramp\n"
      "  -q, --quiet           no progress line and no notes on stderr\n"
      "  -h, --help, help      show this help on stdout and exit\n"
      "  -V, --version, version\n"
      "                        show the version on stdout and exit\n"
      "\n"
      "Inputs are PNG (any colour type and bit depth, interlaced or not; 16-bit samples keep\n"
      "their high byte) or JPEG; all inputs of one call have the same size. An output named\n"
      "*.png (in any case) is PNG with 8 bits per channel; *.jpg or *.jpeg is JPEG, for images\n"
      "without alpha (so not for merge). Outputs are written to a temporary file and renamed,\n"
      "so a failed or interrupted run leaves no output file. An input '-' is standard input,\n"
      "an OUT '-' standard output; a pipe or a device is written in place, as it comes.\n"
      "\n"
      "Exit status: 0 on success, 2 on any error.\n";
}

}  // namespace huehost
