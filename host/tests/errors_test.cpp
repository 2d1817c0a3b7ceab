// Every failure: exit status 2, one line on stderr, no output file left.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>

#include "fixtures.h"
#include "host_run.h"
#include "plugin_loader.h"

namespace {

using namespace huehost_test;

// One row of the table: a call and the exact complaint it must bring. The test below expands the
// placeholders in both, runs the call and compares.
struct Failure {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> args;  // "@" stands for the test's directory
  // The whole of stderr, "@" again the directory; a closing "*" stands for
  // the system's own words. `wic` where the Windows decoders word it apart.
  const char* err;
  // Null where both decoders lead to the same message, in which case err is used everywhere.
  const char* wic = nullptr;
};

// A macro and not a constant, so that it joins the string literal before it at compile time. It
// carries the closing line break, so rows that use it leave theirs out.
#define USAGE " (try 'huehost --help')\n"

// Inputs in every test directory: 8x4 colour base.png, slider.png and
// alpha.png, 8x4 rgba.png, 6x4 small.png, turned.png stored 4x8 with Exif
// orientation 6, a folder folder.png, and files the host must refuse.
const Failure kFailures[] = {
    {"missing_base", {"blend", "@/none.png", "@/slider.png", "@/out.png"},
     "huehost: cannot read @/none.png: No such file or directory\n"},
    {"missing_slider", {"merge", "@/base.png", "@/none.png", "@/out.png"},
     "huehost: cannot read @/none.png: No such file or directory\n"},
    {"missing_alpha", {"merge", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/none.png"},
     "huehost: cannot read @/none.png: No such file or directory\n"},
    {"folder_as_base", {"blend", "@/folder.png", "@/slider.png", "@/out.png"},
     "huehost: @/folder.png: is a folder, not an image file\n"},
    {"folder_as_slider", {"blend", "@/base.png", "@/folder.png", "@/out.png"},
     "huehost: @/folder.png: is a folder, not an image file\n"},
    {"not_a_png", {"blend", "@/text.png", "@/slider.png", "@/out.png"},
     "huehost: @/text.png: not a PNG or JPEG file\n"},
    {"damaged_png", {"blend", "@/cut.png", "@/slider.png", "@/out.png"},
     "huehost: @/cut.png: truncated\n",
     "huehost: @/cut.png: damaged: the system's PNG decoder refuses it (*"},
    {"slider_of_another_size", {"blend", "@/base.png", "@/small.png", "@/out.png"},
     "huehost: @/small.png is 6x4 but @/base.png is 8x4\n"},
    {"alpha_of_another_size", {"merge", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/small.png"},
     "huehost: @/small.png is 6x4 but @/base.png is 8x4\n"},
    {"slider_of_the_size_exif_turns_to", {"blend", "@/turned.png", "@/slider.png", "@/out.png"},
     "huehost: @/slider.png is 8x4 but @/turned.png is 4x8 (its Exif orientation 6 turns it to 8x4 on display; "
     "huehost does not apply orientation)\n"},
    {"output_not_png_or_jpeg", {"blend", "@/base.png", "@/slider.png", "@/out.tif"},
     "huehost: @/out.tif: huehost writes PNG and JPEG files only; name the output *.png, *.jpg or *.jpeg, or give --format\n"},
    {"output_not_png_before_reading", {"merge", "@/none.png", "@/slider.png", "@/out.PNG.tif"},
     "huehost: @/out.PNG.tif: huehost writes PNG and JPEG files only; name the output *.png, *.jpg or *.jpeg, or give --format\n"},
    {"merge_into_jpeg", {"merge", "@/base.png", "@/slider.png", "@/out.jpg"},
     "huehost: @/out.jpg: JPEG has no alpha channel, which this output has; name the output *.png\n"},
    {"alpha_base_into_jpeg", {"blend", "@/rgba.png", "@/slider.png", "@/out.jpeg"},
     "huehost: @/out.jpeg: JPEG has no alpha channel, which this output has; name the output *.png\n"},
    {"slider_number_over_255", {"blend", "@/base.png", "256", "@/out.png"},
     "huehost: slider 256: not a number from 0 to 255\n"},
    {"slider_number_negative", {"blend", "@/base.png", "-1", "@/out.png"},
     "huehost: slider -1: not a number from 0 to 255\n"},
    {"slider_number_signed", {"blend", "@/base.png", "+5", "@/out.png"},
     "huehost: slider +5: not a number from 0 to 255\n"},
    {"slider_number_with_a_point", {"blend", "@/base.png", "64.5", "@/out.png"},
     "huehost: slider 64.5: not a number from 0 to 255\n"},
    {"slider_number_in_hexadecimal", {"blend", "@/base.png", "0x40", "@/out.png"},
     "huehost: slider 0x40: not a number from 0 to 255\n"},
    {"slider_number_with_a_space", {"merge", "@/base.png", " 64", "@/out.png"},
     "huehost: slider  64: not a number from 0 to 255\n"},
    {"slider_number_with_an_exponent", {"blend", "@/base.png", "1e2", "@/out.png"},
     "huehost: slider 1e2: not a number from 0 to 255\n"},
    {"quality_over_100", {"blend", "--quality", "101", "@/base.png", "@/slider.png", "@/out.jpg"},
     "huehost: --quality takes a JPEG quality from 1 to 100, not '101'" USAGE},
    {"quality_zero", {"blend", "--quality=0", "@/base.png", "@/slider.png", "@/out.jpg"},
     "huehost: --quality takes a JPEG quality from 1 to 100, not '0'" USAGE},
    {"demo_output_not_png_or_jpeg", {"demo", "@/out.jpe"},
     "huehost: @/out.jpe: huehost writes PNG and JPEG files only; name the output *.png, *.jpg or *.jpeg, or give --format\n"},
    {"demo_slider_not_png", {"demo", "@/out.png", "--slider", "@/s.bmp"},
     "huehost: @/s.bmp: huehost writes PNG and JPEG files only; name the output *.png, *.jpg or *.jpeg, or give --format\n"},
    {"output_in_missing_directory", {"blend", "@/base.png", "@/slider.png", "@/no/such/dir/out.png"},
     "huehost: cannot write @/no/such/dir/out.png: *"},
    {"demo_output_in_missing_directory", {"demo", "@/no/such/dir/out.png"},
     "huehost: cannot write @/no/such/dir/out.png: *"},
    {"demo_picture_in_missing_directory", {"demo", "@/out.png", "--picture", "@/no/such/dir/p.png"},
     "huehost: cannot write @/no/such/dir/p.png: *"},
    {"demo_slider_in_missing_directory",
     {"demo", "@/out.png", "--picture", "@/p.png", "--slider", "@/no/such/dir/s.png"},
     "huehost: cannot write @/no/such/dir/s.png: *"},
    {"unknown_option", {"blend", "--frobnicate", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: unknown option '--frobnicate'" USAGE},
    {"unknown_command", {"paint", "@/out.png"}, "huehost: unknown command 'paint'" USAGE},
    {"no_command", {}, "huehost: no command given; usage: huehost [OPTION]... list|blend|merge|demo [ARG]..." USAGE},
    {"too_few_operands", {"blend", "@/base.png", "@/out.png"}, "huehost: blend takes BASE SLIDER OUT" USAGE},
    {"too_many_operands", {"merge", "@/base.png", "@/slider.png", "@/alpha.png", "@/out.png"},
     "huehost: merge takes BASE SLIDER OUT" USAGE},
    {"alpha_outside_merge", {"blend", "@/base.png", "@/slider.png", "@/out.png", "--alpha", "@/alpha.png"},
     "huehost: --alpha belongs to merge" USAGE},
    {"option_without_value", {"blend", "@/base.png", "@/slider.png", "@/out.png", "--threads"},
     "huehost: option '--threads' needs a value" USAGE},
    {"zero_threads", {"blend", "--threads", "0", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: --threads takes a whole number from 1 to 1024, not '0'" USAGE},
    {"compression_above_nine", {"blend", "--compression", "10", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: --compression takes a zlib level from 0 to 9, not '10'" USAGE},
    {"compression_not_a_number", {"blend", "--compression=best", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: --compression takes a zlib level from 0 to 9, not 'best'" USAGE},
    {"threads_not_a_number", {"blend", "--threads=many", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: --threads takes a whole number from 1 to 1024, not 'many'" USAGE},
    {"plugin_missing", {"--plugin", "@/none.so", "blend", "@/base.png", "@/slider.png", "@/out.png"},
     "huehost: cannot load @/none.so: *"},
    {"plugin_not_a_library", {"--plugin", "@/base.png", "demo", "@/out.png"}, "huehost: cannot load @/base.png: *"},
    {"plugin_without_merge", {"--plugin", "$incomplete", "merge", "@/base.png", "@/slider.png", "@/out.png"},
     // A Windows host run by these tests is given the Linux build's plug-in.
     "huehost: $incomplete has no export merge\n", "huehost: cannot load $incomplete: *"},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base; it only ties the table's row type to the tests. The instantiated suite
// is called Calls/HostFailure, which keeps it apart from the plain tests named HostFailure further
// down.
class HostFailure : public testing::TestWithParam<Failure> {};

// The library's file name differs by platform, while its place beside the test program does not.
std::string IncompletePlugin() {
#if defined(_WIN32)
  return hueh::BesideExecutable("hueh_incomplete_plugin.dll");
#else
  return hueh::BesideExecutable("libhueh_incomplete_plugin.so");
#endif
}

// Every "@" as the directory, "$incomplete" as the plug-in without merge.
std::string Expand(std::string text, const std::string& dir) {
  // Moves on by the length of the inserted directory, so an "@" within that path is not replaced
  // again. With /tmp/t as the directory, "@/none.png" becomes "/tmp/t/none.png".
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += dir.size()) text.replace(at, 1, dir);
  // Handled after the "@" pass, so the plug-in's own path is left as it is. One replacement is
  // enough, since no row names it twice in one string.
  const std::string incomplete = "$incomplete";
  const std::size_t at = text.find(incomplete);
  if (at != std::string::npos) text.replace(at, incomplete.size(), IncompletePlugin());
  return text;
}

// Whether stderr is `expected`, a closing "*" standing for any words that
// end the line.
bool SaysExactly(const std::string& err, const std::string& expected) {
  // Without the star the whole of stderr must match, its line break included, so an extra warning
  // fails the case.
  if (expected.empty() || expected.back() != '*') return err == expected;
  const std::string head = expected.substr(0, expected.size() - 1);
  // Three conditions hold for a starred text: stderr begins with the fixed part, at least one
  // character follows it before the line break, and the first line break is also the last
  // character. For "cannot load X: *" a bare "cannot load X: " and line break fails, and so does a
  // second line.
  return err.compare(0, head.size(), head) == 0 && err.size() > head.size() + 1 &&
         err.find('\n') == err.size() - 1;
}

// Each case builds the full set of inputs in its own directory, though it uses just a few, so the
// rows of the table can name them freely and differ in nothing but their arguments.
TEST_P(HostFailure, ExitsWithTwoAndOneLineAndLeavesNoFile) {
  const std::string dir = TestDir();
  // Arguments are width, height and channels, then a number that differs from file to file. Apart
  // from small.png these pictures are 8x4, so a size complaint can come only from the rows that
  // ask for one.
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 4, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(8, 4, 1, 2)));
  ASSERT_TRUE(WritePng(dir + "/alpha.png", MakePicture(8, 4, 1, 3)));
  ASSERT_TRUE(WritePng(dir + "/small.png", MakePicture(6, 4, 1, 4)));
  ASSERT_TRUE(WritePng(dir + "/rgba.png", MakePicture(8, 4, 4, 5)));
  // The entry's bytes read tag 0x0112, type 3, count 1, and the value 6 in the first two of its
  // four value bytes. The four zeros at the end say that no further directory follows.
  PngMetadata turned;
  // Big-endian TIFF, one directory of one entry: Orientation (SHORT) 6.
  turned.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // Stored 4x8, so that orientation 6 would display it as 8x4, the very size of slider.png. The
  // host must still refuse the pair and say why.
  ASSERT_TRUE(WritePngWithMetadata(dir + "/turned.png", MakePicture(4, 8, 3, 6), turned));
  // The folder ends in .png, so its name gives no hint and the refusal has to come from looking at
  // what is there.
  std::filesystem::create_directory(dir + "/folder.png");
  ASSERT_TRUE(WriteBytes(dir + "/text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'}));
  // The first half keeps the PNG signature, so the file is recognised as a PNG and fails as
  // truncated, unlike text.png, which fails at its first bytes.
  std::vector<uint8_t> cut = ReadBytes(dir + "/base.png");
  cut.resize(cut.size() / 2);
  ASSERT_TRUE(WriteBytes(dir + "/cut.png", cut));
  // Taken once the inputs are in place, so whatever is new afterwards was left by the host.
  const std::set<std::string> before = FilesIn(dir);

  std::vector<std::string> args;
  // The arguments go through the same expansion as the expected text, so the paths in the message
  // match those given to the host.
  for (const std::string& a : GetParam().args) args.push_back(Expand(a, dir));
  const HostResult r = RunHost(dir, args);

  EXPECT_EQ(r.status, 2);
  // Complaints belong on stderr alone; a script reading stdout must get nothing from a failed run.
  EXPECT_EQ(r.out, "");
  // The alternative wording applies when the host decodes through the Windows codecs and the row
  // supplies one; otherwise err holds.
  const char* expected = HostDecodesWithWic() && GetParam().wic ? GetParam().wic : GetParam().err;
  EXPECT_TRUE(SaysExactly(r.err, Expand(expected, dir))) << r.err;
  // Comparing whole listings catches a partial output and a stray temporary alike, and also an
  // input that went missing.
  EXPECT_EQ(FilesIn(dir), before) << r.err;
}

// Uses the row's name in place of a running number, so a single case can be picked by a filter
// such as one ending in /missing_base.
INSTANTIATE_TEST_SUITE_P(Calls, HostFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// The output's name, and a merge into a JPEG, are refused before any input
// is read.
TEST(HostFailure, NamesTheOutputThatIsNotPngOrJpeg) {
  const std::string dir = TestDir();
  // The two calls fail for different reasons: blend is given a .gif, a format the host does not
  // write, and merge a .JPEG, which cannot hold the alpha its result has. The capitals also show
  // that the ending is matched without regard to case.
  for (const char* call : {"blend", "merge"}) {
    const std::string out = dir + (call[0] == 'b' ? "/out.gif" : "/out.JPEG");
    // Neither input exists, so a host that read them first would complain about none.png. The
    // checks below want the output named and none.png unmentioned.
    const HostResult r = RunHost(dir, {call, dir + "/none.png", dir + "/none.png", out});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("none.png"), std::string::npos) << r.err;
  }
  // No inputs were made here, so the directory must still be empty.
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{});
}

// A failure after an earlier run leaves the earlier output as it was.
TEST(HostFailure, LeavesAnExistingOutputUntouched) {
  // The slider is 6x4 against a base of 8x4, so the run fails over the sizes although both files
  // are sound and the output's name is acceptable.
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 4, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/small.png", MakePicture(6, 4, 1, 4)));
  // Three plain bytes stand in for the earlier result. They need not be a picture, because the
  // host is expected to leave them alone, and any rewrite would show in the comparison below.
  ASSERT_TRUE(WriteBytes(dir + "/out.png", {'o', 'l', 'd'}));
  const HostResult r = RunHost(dir, {"blend", dir + "/base.png", dir + "/small.png", dir + "/out.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadBytes(dir + "/out.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
