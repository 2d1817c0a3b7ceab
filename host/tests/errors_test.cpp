// Every failure: exit status 2, one line on stderr, no output file left.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "fixtures.h"
#include "host_run.h"
#include "plugin_loader.h"

namespace {

using namespace huehost_test;

// One failing call: its name in the test listing and the arguments given to huehost. Besides "@",
// the argument "$incomplete" is a placeholder, and Expand replaces both.
struct Failure {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test's directory
};

// Inputs in every test directory: 8x4 colour base.png, slider.png and
// alpha.png, 8x4 rgba.png, 6x4 small.png, and files the host must refuse.
const Failure kFailures[] = {
    {"missing_base", {"blend", "@/none.png", "@/slider.png", "@/out.png"}},
    {"missing_slider", {"merge", "@/base.png", "@/none.png", "@/out.png"}},
    {"missing_alpha", {"merge", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/none.png"}},
    {"not_a_png", {"blend", "@/text.png", "@/slider.png", "@/out.png"}},
    {"damaged_png", {"blend", "@/cut.png", "@/slider.png", "@/out.png"}},
    {"slider_of_another_size", {"blend", "@/base.png", "@/small.png", "@/out.png"}},
    {"alpha_of_another_size", {"merge", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/small.png"}},
    {"output_not_png_or_jpeg", {"blend", "@/base.png", "@/slider.png", "@/out.tif"}},
    {"output_not_png_before_reading", {"merge", "@/none.png", "@/slider.png", "@/out.PNG.tif"}},
    {"merge_into_jpeg", {"merge", "@/base.png", "@/slider.png", "@/out.jpg"}},
    {"alpha_base_into_jpeg", {"blend", "@/rgba.png", "@/slider.png", "@/out.jpeg"}},
    {"slider_number_over_255", {"blend", "@/base.png", "256", "@/out.png"}},
    {"quality_over_100", {"blend", "--quality", "101", "@/base.png", "@/slider.png", "@/out.jpg"}},
    {"quality_zero", {"blend", "--quality=0", "@/base.png", "@/slider.png", "@/out.jpg"}},
    {"demo_output_not_png_or_jpeg", {"demo", "@/out.jpe"}},
    {"demo_slider_not_png", {"demo", "@/out.png", "--slider", "@/s.bmp"}},
    {"output_in_missing_directory", {"blend", "@/base.png", "@/slider.png", "@/no/such/dir/out.png"}},
    {"demo_output_in_missing_directory", {"demo", "@/no/such/dir/out.png"}},
    {"demo_picture_in_missing_directory", {"demo", "@/out.png", "--picture", "@/no/such/dir/p.png"}},
    {"demo_slider_in_missing_directory",
     {"demo", "@/out.png", "--picture", "@/p.png", "--slider", "@/no/such/dir/s.png"}},
    {"unknown_option", {"blend", "--frobnicate", "@/base.png", "@/slider.png", "@/out.png"}},
    {"unknown_command", {"paint", "@/out.png"}},
    {"no_command", {}},
    {"too_few_operands", {"blend", "@/base.png", "@/out.png"}},
    {"too_many_operands", {"merge", "@/base.png", "@/slider.png", "@/alpha.png", "@/out.png"}},
    {"alpha_outside_merge", {"blend", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/alpha.png"}},
    {"option_without_value", {"blend", "@/base.png", "@/slider.png", "@/out.png", "--threads"}},
    {"zero_threads", {"blend", "--threads", "0", "@/base.png", "@/slider.png", "@/out.png"}},
    {"compression_above_nine", {"blend", "--compression", "10", "@/base.png", "@/slider.png", "@/out.png"}},
    {"compression_not_a_number", {"blend", "--compression=best", "@/base.png", "@/slider.png", "@/out.png"}},
    {"threads_not_a_number", {"blend", "--threads=many", "@/base.png", "@/slider.png", "@/out.png"}},
    {"plugin_missing", {"--plugin", "@/none.so", "blend", "@/base.png", "@/slider.png", "@/out.png"}},
    {"plugin_not_a_library", {"--plugin", "@/base.png", "demo", "@/out.png"}},
    {"plugin_without_merge", {"--plugin", "$incomplete", "merge", "@/base.png", "@/slider.png", "@/out.png"}},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// Holds nothing, as each test makes its own directory. The instantiated suite is listed as
// Calls/HostFailure, which keeps it apart from the plain HostFailure tests further down.
class HostFailure : public testing::TestWithParam<Failure> {};

// Turns a placeholder into a real argument: "@/out.png" becomes the directory followed by
// "/out.png", while "--quality=0" passes unchanged. The "@" counts only as the first character, so
// a path joined to its option by "=" would not be expanded.
std::string Expand(const std::string& arg, const std::string& dir) {
  if (arg == "$incomplete") {
#if defined(_WIN32)
    return hueh::BesideExecutable("hueh_incomplete_plugin.dll");
#else
    return hueh::BesideExecutable("libhueh_incomplete_plugin.so");
#endif
  }
  // For an empty argument arg[0] is the terminating null character, so it passes through as it is.
  return arg[0] == '@' ? dir + arg.substr(1) : arg;
}

// Runs one call from kFailures in a fresh set of inputs. The checks are the same for all calls and
// do not tell one cause from another, so a new entry should break only what its name states.
TEST_P(HostFailure, ExitsWithTwoAndOneLineAndLeavesNoFile) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 4, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(8, 4, 1, 2)));
  ASSERT_TRUE(WritePng(dir + "/alpha.png", MakePicture(8, 4, 1, 3)));
  // Differs from the other layers in width alone, 6 against 8, so a check of the height would not
  // be enough to refuse it.
  ASSERT_TRUE(WritePng(dir + "/small.png", MakePicture(6, 4, 1, 4)));
  ASSERT_TRUE(WritePng(dir + "/rgba.png", MakePicture(8, 4, 4, 5)));
  // The name ends in .png, so it is the content that has to get this file refused.
  ASSERT_TRUE(WriteBytes(dir + "/text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'}));
  std::vector<uint8_t> cut = ReadBytes(dir + "/base.png");
  // Half of the file still begins with the PNG signature, so unlike text.png it looks like a PNG
  // at first and then ends too early.
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(WriteBytes(dir + "/cut.png", cut));
  // Taken after the inputs are written and before the run, so the comparison at the end catches an
  // output, a temporary file left behind and an input that has gone.
  const std::set<std::string> before = FilesIn(dir);

  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) args.push_back(Expand(a, dir));
  const HostResult r = RunHost(dir, args);

  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Needed before the newline check below: for empty text find gives npos, and size() - 1 wraps
  // round to the same value, so the two would compare as equal.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.rfind("huehost: ", 0), 0u) << r.err;
  // The first newline must also be the last character, which means exactly one line, properly
  // ended: for "a\n" both sides are 1.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(FilesIn(dir), before) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Calls, HostFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// The output's name, and a merge into a JPEG, are refused before any input
// is read.
TEST(HostFailure, NamesTheOutputThatIsNotPngOrJpeg) {
  const std::string dir = TestDir();
  for (const char* call : {"blend", "merge"}) {
    // The first letter of the command picks the name: blend gets an ending that is neither PNG nor
    // JPEG, and merge gets a JPEG name in capitals.
    const std::string out = dir + (call[0] == 'b' ? "/out.gif" : "/out.JPEG");
    const HostResult r = RunHost(dir, {call, dir + "/none.png", dir + "/none.png", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    // Neither input exists, so a message about none.png would show that an input was opened before
    // the output's name was checked.
    EXPECT_EQ(r.err.find("none.png"), std::string::npos) << r.err;
  }
  // This test writes no inputs, so the directory must still be empty.
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{});
}

// A failure after an earlier run leaves the earlier output as it was.
TEST(HostFailure, LeavesAnExistingOutputUntouched) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 4, 3, 1)));
  // The slider is 6 pixels wide and the base 8, so the run fails over its inputs although the
  // output's name is acceptable.
  ASSERT_TRUE(WritePng(dir + "/small.png", MakePicture(6, 4, 1, 4)));
  // These three bytes are no PNG, so if the host replaced, shortened or removed the file, the
  // comparison at the end would show it.
  ASSERT_TRUE(WriteBytes(dir + "/out.png", {'o', 'l', 'd'}));
  const HostResult r = RunHost(dir, {"blend", dir + "/base.png", dir + "/small.png", dir + "/out.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadBytes(dir + "/out.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
