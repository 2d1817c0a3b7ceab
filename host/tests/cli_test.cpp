// The commands that need no input images, and the committed demo pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures.h"
#include "host_run.h"
#include "library_reference.h"
#include "plugin_loader.h"

namespace {

using namespace huehost_test;

// Runs each spelling of the two requests and expects the answer on stdout with nothing on stderr,
// so the text can be piped.
TEST(HostCli, HelpAndVersionGoToStdoutWithStatusZero) {
  const std::string dir = TestDir();
  for (const char* help : {"--help", "-h", "help"}) {
    const HostResult r = RunHost(dir, {help});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so this asks for a prefix and not for the
    // words somewhere in the text.
    EXPECT_EQ(r.out.rfind("Usage: huehost ", 0), 0u) << r.out;
    // Every option, and the defaults of those that have one.
    for (const char* words : {"list", "blend", "merge", "demo", "--plugin PATH", "(default: the one beside huehost)",
                              "--threads N", "(default: one per CPU huehost may run on, fewer for a small image)",
                              "--compression N", "--quality N", "JPEG quality, 1 to 100 (default 92)", "--alpha",
                              "--picture", "--slider", "--quiet", "--format png|jpeg", "--force",
                              "-V, --version, version"}) {
      EXPECT_NE(r.out.find(words), std::string::npos) << words;
    }
    // Stops before the number, so the default level can change without breaking this test, while
    // the line break and indent before it are held.
    EXPECT_NE(r.out.find("0 (none, fastest) to 9 (smallest)\n                        (default "), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* version : {"--version", "-V", "version"}) {
    const HostResult r = RunHost(dir, {version});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "huehost " HUEH_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// A SLIDER named like a number is a file when given with its directory, and
// refused bare even while such a file exists.
TEST(HostCli, SliderNamedLikeANumberIsReadAsAFileWithItsDirectory) {
  const std::string dir = TestDir();
  // The slider has one channel and the base three, both 8x4, so the sizes agree and the blend can
  // go through.
  const Picture base = MakePicture(8, 4, 3, 1), slider = MakePicture(8, 4, 1, 2);
  ASSERT_TRUE(WritePng(dir + "/base.png", base));
  ASSERT_TRUE(WritePng(dir + "/64.5", slider));
  const HostResult r = RunHost(dir, {"blend", dir + "/base.png", dir + "/64.5", dir + "/out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected pixels come from calling the library directly, which proves the file was read as
  // a picture and not as the number 64.5.
  EXPECT_EQ(ReadPng(dir + "/out.png").pixels, LibraryBlend(base, slider).pixels);
  // The bare name must exist in the working directory for the refusal to mean anything, so the
  // test moves there for one run. It moves back before the checks, so that a failure cannot leave
  // later tests in the wrong directory.
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const HostResult bare = RunHost(".", {"blend", "base.png", "64.5", "again.png"});
  std::filesystem::current_path(back);
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err, "huehost: slider 64.5: not a number from 0 to 255\n");
}

// The expected line holds the name twice: nine characters at three bytes each in UTF-8, then the
// same nine at two bytes each in code page 932. The first is E8 89 B2 in one and 90 46 in the
// other.
TEST(HostCli, ListShowsKeyNameAsUtf8AndTheRawBytes) {
  const HostResult r = RunHost(TestDir(), {"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "index  key  display name  [name bytes, code page 932]\n"
            "0  hueh  \xE8\x89\xB2\xE7\x9B\xB8\xE5\xA4\x89\xE6\x9B\xB4\xE3\x82\xB9\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x80"
            "\xE3\x83\xBC  [90 46 91 8A 95 CF 8D 58 83 58 83 89 83 43 83 5F 81 5B]\n");
}

// Has demo write its two inputs next to its result, then blends those inputs through the library
// and expects the same pixels.
TEST(HostCli, DemoBlendsTheChartWithARamp) {
  const std::string dir = TestDir();
  const HostResult r =
      RunHost(dir, {"demo", dir + "/out.png", "--picture", dir + "/picture.png", "--slider", dir + "/slider.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture picture = ReadPng(dir + "/picture.png");
  const Picture slider = ReadPng(dir + "/slider.png");
  const Picture out = ReadPng(dir + "/out.png");
  // The channel counts and sizes are asserted, not just expected, because the loop below indexes
  // the slider with one byte per pixel.
  ASSERT_EQ(picture.channels, 3);
  ASSERT_EQ(slider.channels, 1);
  ASSERT_EQ(slider.width, picture.width);
  ASSERT_EQ(slider.height, picture.height);
  for (int y = 0; y < slider.height; ++y) {
    // Each row of the ramp runs from 0 at the left edge to 255 at the right one.
    EXPECT_EQ(slider.pixels[y * slider.width], 0);
    EXPECT_EQ(slider.pixels[y * slider.width + slider.width - 1], 255);
  }
  EXPECT_EQ(out.pixels, LibraryBlend(picture, slider).pixels);
  // A blend that returned its base unchanged could agree with the library and still show nothing,
  // so the result must differ from the picture.
  EXPECT_NE(out.pixels, picture.pixels);
}

// With no operand the output lands in the working directory, hence the move into the test's own.
// The listing must hold demo.png alone, which also rules out a leftover temporary.
TEST(HostCli, DemoWritesDemoPngByDefault) {
  const std::string dir = TestDir();
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const HostResult r = RunHost(".", {"demo"});
  std::filesystem::current_path(back);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"demo.png"}));
  EXPECT_EQ(ReadPng(dir + "/demo.png").width, 512);
}

// docs/ shows what `huehost demo` makes today.
TEST(HostCli, CommittedDemoPicturesAreCurrent) {
  // Decoded pixels are compared rather than file bytes, so a change of compression alone does not
  // make the pictures in docs/ stale.
  const std::string dir = TestDir();
  const HostResult r = RunHost(dir, {"demo", dir + "/demo.png", "--picture", dir + "/picture.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string docs = std::string(HUEH_SOURCE_DIR) + "/docs/";
  EXPECT_EQ(ReadPng(docs + "demo.png").pixels, ReadPng(dir + "/demo.png").pixels);
  EXPECT_EQ(ReadPng(docs + "demo-picture.png").pixels, ReadPng(dir + "/picture.png").pixels);
}

// What a terminal shows of a huehost run, through util-linux's script.
std::string OnTerminal(const std::string& dir, const std::vector<std::string>& args) {
  std::string line = HostCommand();
  // Each argument is put in double quotes inside the single-quoted command, which copes with
  // spaces but not with quote characters in a path.
  for (const std::string& a : args) line += " \"" + a + "\"";
  const std::string typescript = dir + "/.typescript";
  // With -e script passes on the exit status of the command, -q drops its own messages and -c
  // names what to run. The typescript file then holds what the terminal received, stdout and
  // stderr together.
  const std::string command = "script -qec '" + line + "' \"" + typescript + "\" </dev/null >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "(failed)";
  const std::vector<uint8_t> bytes = ReadBytes(typescript);
  // Removed so that the next call starts afresh and the test directory keeps no trace of it.
  std::filesystem::remove(typescript);
  return std::string(bytes.begin(), bytes.end());
}

// Work that lasts over a second shows its progress on a terminal, and
// never where stderr is a file, nor with --quiet.
TEST(HostCli, ProgressOnlyOnATerminal) {
  if (std::getenv("HUEHOST") || std::system("command -v script >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs the native huehost and util-linux script";
  }
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 60, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(8, 60, 1, 2)));
  // The slow plug-in on a single thread stretches 60 rows past the delay before progress appears.
  const std::string slow = hueh::BesideExecutable("libhueh_slow_plugin.so");
  const std::vector<std::string> call = {"--plugin", slow, "--threads", "1", "blend",
                                         dir + "/base.png", dir + "/slider.png", dir + "/out.png"};
  const HostResult to_file = RunHost(dir, call);
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.err, "");
  EXPECT_NE(OnTerminal(dir, call).find("huehost: blend 100% (60 of 60 rows)"), std::string::npos);
  std::vector<std::string> quiet = call;
  // Placed ahead of the command name, which the host accepts for options.
  quiet.insert(quiet.begin(), "--quiet");
  EXPECT_EQ(OnTerminal(dir, quiet).find("huehost:"), std::string::npos);
}

// With HUEHOST_REFERENCE naming another build's huehost (a shell command),
// both write the same pixels; this is how a Windows build run under an
// emulator is held to the Linux build (decoded, since their codecs may
// differ). The names, in and out, lie outside any ANSI code page.
TEST(HostCli, WritesTheReferenceBuildsPixels) {
  const char* reference = std::getenv("HUEHOST_REFERENCE");
  if (!reference) GTEST_SKIP() << "HUEHOST_REFERENCE not set";
  const std::string dir = TestDir();
  const std::string rgba = dir + u8"/色相.png", out = dir + u8"/出力.png";
  ASSERT_TRUE(WritePng(rgba, MakePicture(13, 9, 4, 1)));
  ASSERT_TRUE(WritePng(dir + "/grey.png", MakePicture(13, 9, 2, 2)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(13, 9, 3, 3)));
  // Order matters: the demo call writes picture.png and ramp.png, which the last merge reads.
  // Between them the calls cover bases with two, three and four channels, with and without a
  // separate alpha.
  const std::vector<std::vector<std::string>> calls = {
      {"demo", out, "--picture", dir + "/picture.png", "--slider", dir + "/ramp.png"},
      {"blend", rgba, dir + "/slider.png", out},
      {"merge", rgba, dir + "/slider.png", out, "--alpha", dir + "/grey.png"},
      {"merge", dir + "/grey.png", dir + "/slider.png", out},
      {"merge", dir + "/picture.png", dir + "/ramp.png", out, "--threads", "3"},
  };
  for (const auto& call : calls) {
    std::vector<Picture> written;
    // Both commands write to the same output, so each result is decoded before the next run
    // replaces it.
    for (const std::string& command : {HostCommand(), std::string(reference)}) {
      const HostResult r = RunHost(dir, call, command);
      ASSERT_EQ(r.status, 0) << command << ": " << r.err;
      written.push_back(ReadPng(out));
    }
    // Two empty pictures would compare equal, so one is checked for content first.
    EXPECT_FALSE(written[0].pixels.empty());
    EXPECT_EQ(written[0].channels, written[1].channels) << call[0];
    EXPECT_EQ(written[0].pixels, written[1].pixels) << call[0];
  }
  const HostResult mine = RunHost(dir, {"list"});
  const HostResult theirs = RunHost(dir, {"list"}, reference);
  EXPECT_EQ(mine.out, theirs.out);
}

}  // namespace
