// Where huehost reads from and writes to: standard input and output, named
// pipes, read-only outputs, folders that take no file, and an output that
// replaces one of its own inputs.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_run.h"
#include "plugin_loader.h"

namespace {

using namespace huehost_test;
namespace fs = std::filesystem;

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// The shell line that runs huehost with `args`.
std::string HostLine(const std::vector<std::string>& args, const std::string& command = HostCommand()) {
  std::string line = command;
  for (const std::string& a : args) line += " " + Quoted(a);
  return line;
}

// Runs `line` through the shell, stderr into `dir`; the status is the line's.
HostResult RunLine(const std::string& dir, const std::string& line) {
  const std::string err = dir + "/.stderr";
  const int raw = std::system(("{ " + line + "; } 2>" + Quoted(err)).c_str());
  HostResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Windows' CR LF line ends read as LF.
  for (const uint8_t byte : ReadBytes(err)) {
    if (byte != '\r') result.err += static_cast<char>(byte);
  }
  fs::remove(err);
  return result;
}

// The inputs every test here reads: a colour base, a grey slider (and mask)
// as PNG, and the slider as JPEG.
void WriteInputs(const std::string& dir) {
  ASSERT_TRUE(WritePng(dir + "/a.png", MakePicture(37, 21, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/s.png", MakePicture(37, 21, 1, 2)));
  ASSERT_TRUE(WritePng(dir + "/m.png", MakePicture(37, 21, 1, 3)));
  ASSERT_TRUE(WriteJpeg(dir + "/s.jpg", MakePicture(37, 21, 1, 4), false));
}

// What huehost writes for `args` into the file `out`, from files alone.
std::vector<uint8_t> Reference(const std::string& dir, std::vector<std::string> args, const std::string& out) {
  for (std::string& a : args) {
    if (a == "OUT") a = dir + "/" + out;
  }
  const HostResult r = RunHost(dir, args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> bytes = ReadBytes(dir + "/" + out);
  fs::remove(dir + "/" + out);
  return bytes;
}

// No temporary file is left behind.
bool NoTemporaryFiles(const std::string& dir) {
  for (const std::string& name : FilesIn(dir)) {
    if (name.rfind(".huehost-", 0) == 0) return false;
  }
  return true;
}

std::vector<std::string> InDir(const std::string& dir, std::vector<std::string> args) {
  for (std::string& a : args) {
    if (a.size() > 4 && a.find('.') != std::string::npos && a[0] != '-') a = dir + "/" + a;
  }
  return args;
}

struct StreamCase {
  const char* name;
  std::vector<std::string> args;       // file names are in the test's folder
  const char* input;                   // fed to standard input; null: the output goes to standard output
  bool piped;                          // through a pipe rather than as a file
  std::vector<std::string> reference;  // the same call on files, "OUT" its output
  const char* out;                     // the output's name, also standard output's file
};

// "-" reads standard input, a file or a pipe, PNG or JPEG; "-" writes
// standard output with --format; the bytes are those of the files' call.
TEST(HostStandardStreams, ReadAndWriteTheBytesOfFiles) {
  const std::string dir = TestDir();
  WriteInputs(dir);
  const StreamCase cases[] = {
      {"base from standard input", {"blend", "-", "64", "out.png"}, "a.png", false,
       {"blend", dir + "/a.png", "64", "OUT"}, "out.png"},
      {"JPEG slider through a pipe", {"blend", "a.png", "-", "out.png"}, "s.jpg", true,
       {"blend", dir + "/a.png", dir + "/s.jpg", "OUT"}, "out.png"},
      {"mask from standard input", {"merge", "a.png", "s.png", "out.png", "--alpha", "-"}, "m.png", false,
       {"merge", dir + "/a.png", dir + "/s.png", "OUT", "--alpha", dir + "/m.png"}, "out.png"},
      {"PNG to standard output", {"blend", "a.png", "64", "-", "--format", "png"}, nullptr, false,
       {"blend", dir + "/a.png", "64", "OUT"}, "out.png"},
      {"JPEG through a pipe", {"--format=jpeg", "blend", "a.png", "s.png", "-"}, nullptr, true,
       {"blend", dir + "/a.png", dir + "/s.png", "OUT"}, "out.jpg"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = Reference(dir, c.reference, c.out);
    const std::vector<std::string> args = InDir(dir, c.args);
    std::string line = HostLine(args);
    if (c.input) {
      const std::string input = Quoted(dir + "/" + c.input);
      line = c.piped ? "cat " + input + " | " + line : line + " <" + input;
    } else {
      line += (c.piped ? " | cat >" : " >") + Quoted(dir + "/" + c.out);
    }
    const HostResult r = RunLine(dir, line);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(dir + "/" + c.out), expected);
    EXPECT_TRUE(NoTemporaryFiles(dir));
    fs::remove(dir + "/" + c.out);
  }
}

// Refused before anything is read or written.
TEST(HostStandardStreams, AreRefusedBeforeAnyWork) {
  const std::string dir = TestDir();
  WriteInputs(dir);
  const std::string help = " (try 'huehost --help')\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"blend", "a.png", "64", "-"}, "an output to '-' (standard output) needs --format png or --format jpeg" + help},
      {{"blend", "-", "-", "out.png"}, "at most one input may be '-' (standard input)" + help},
      {{"merge", "-", "s.png", "out.png", "--alpha", "-"}, "at most one input may be '-' (standard input)" + help},
      {{"demo", "-", "--picture", "-", "--format", "png"}, "at most one output may be '-' (standard output)" + help},
      {{"blend", "a.png", "64", "-", "--format", "gif"}, "--format takes png or jpeg, not 'gif'" + help},
      {{"merge", "a.png", "64", "-", "--format", "jpeg"},
       "standard output: JPEG has no alpha channel, which this output has; name the output *.png\n"},
  };
  const std::set<std::string> before = FilesIn(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const HostResult r = RunLine(dir, HostLine(InDir(dir, c.args)) + " </dev/null >" + Quoted(dir + "/.stdout"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "huehost: " + c.err);
    EXPECT_TRUE(ReadBytes(dir + "/.stdout").empty());
    fs::remove(dir + "/.stdout");
    EXPECT_EQ(FilesIn(dir), before);
  }
}

// A named pipe streams in and out; an output pipe or device is written in
// place, its format from --format or its name.
TEST(HostNamedPipes, AreReadAndWrittenInPlace) {
  if (std::getenv("HUEHOST")) GTEST_SKIP() << "named pipes of the Linux kind reach the native huehost only";
  const std::string dir = TestDir();
  WriteInputs(dir);
  ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/out.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
  // The other end of each pipe, ended after a while should huehost fail
  // before it opens its own.
  const auto feed = [&](const std::string& from, const std::string& fifo) {
    return "timeout 20 sh -c 'cat \"" + dir + "/" + from + "\" >\"" + dir + "/" + fifo + "\"' & ";
  };
  const auto drain = [&](const std::string& fifo) {
    return "timeout 20 sh -c 'cat \"" + dir + "/" + fifo + "\" >\"" + dir + "/got\"' & ";
  };
  const struct {
    const char* name;
    std::string before;  // the shell's side of the pipes
    std::vector<std::string> args;
    std::vector<std::string> reference;
    const char* out;  // where the output lands
  } cases[] = {
      {"base from a named pipe", feed("a.png", "in.fifo"), {"blend", dir + "/in.fifo", "64", dir + "/out.png"},
       {"blend", dir + "/a.png", "64", "OUT"}, "out.png"},
      {"into a pipe named by --format", drain("out.fifo"),
       {"blend", dir + "/a.png", "64", dir + "/out.fifo", "--format", "jpeg"},
       {"blend", dir + "/a.png", "64", "OUT"}, "got.jpg"},
      {"into a pipe named .png, from one", feed("m.png", "in.fifo") + drain("pipe.png"),
       {"merge", dir + "/a.png", "40", dir + "/pipe.png", "--alpha", dir + "/in.fifo"},
       {"merge", dir + "/a.png", "40", "OUT", "--alpha", dir + "/m.png"}, "got.png"},
      {"into /dev/stdout", "", {"blend", dir + "/a.png", dir + "/s.jpg", "/dev/stdout", "--format", "png"},
       {"blend", dir + "/a.png", dir + "/s.jpg", "OUT"}, "got.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = Reference(dir, c.reference, c.out);
    std::string line = c.before + HostLine(c.args);
    if (c.args[3] == "/dev/stdout") line += " >" + Quoted(dir + "/got");
    const HostResult r = RunLine(dir, line + "; status=$?; wait; exit $status");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string got = std::string(c.out) == "out.png" ? dir + "/out.png" : dir + "/got";
    EXPECT_EQ(ReadBytes(got), expected);
    EXPECT_TRUE(NoTemporaryFiles(dir));
    struct stat kind;
    EXPECT_TRUE(stat((dir + "/pipe.png").c_str(), &kind) == 0 && S_ISFIFO(kind.st_mode));
    fs::remove(got);
  }
}

// A read-only output is refused, as cp refuses it, and replaced with
// --force, keeping its mode.
TEST(HostOutputFiles, ReadOnlyIsReplacedOnlyWithForce) {
  const std::string dir = TestDir();
  WriteInputs(dir);
  const std::vector<uint8_t> expected = Reference(dir, {"blend", dir + "/a.png", "64", "OUT"}, "out.png");
  const std::string out = dir + "/out.png";
  ASSERT_TRUE(WriteBytes(out, {1, 2, 3}));
  fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  HostResult r = RunHost(dir, {"blend", dir + "/a.png", "64", out});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "huehost: cannot write " + out + ": it is read-only (--force replaces it)\n");
  EXPECT_EQ(ReadBytes(out), (std::vector<uint8_t>{1, 2, 3}));
  r = RunHost(dir, {"blend", dir + "/a.png", "64", out, "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(out), expected);
  EXPECT_EQ(fs::status(out).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_TRUE(NoTemporaryFiles(dir));
}

// A scratch folder outside the build, which another user may enter, holding
// what that user needs to run huehost: the folders above a clone may be
// closed to all but its owner. Removed with everything in it.
class SharedScratch {
 public:
  SharedScratch() {
    std::string pattern = (fs::temp_directory_path() / "huehost-shared-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  }
  ~SharedScratch() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  SharedScratch(const SharedScratch&) = delete;
  SharedScratch& operator=(const SharedScratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The folder that cannot take the new file is the one blamed.
TEST(HostOutputFiles, AFolderThatTakesNoFileIsNamed) {
  if (std::getenv("HUEHOST")) GTEST_SKIP() << "runs the native huehost as another user";
  std::string dir = TestDir();
  std::string command = HostCommand();
  // Root may write anywhere: run as nobody, from a copy of huehost and the
  // plug-in that nobody can reach, wherever the build is.
  std::unique_ptr<SharedScratch> shared;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' to run huehost as";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "needs setpriv to run as nobody";
    shared = std::make_unique<SharedScratch>();
    ASSERT_FALSE(shared->path().empty()) << "cannot make a folder in " << fs::temp_directory_path();
    const std::string as_nobody = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                                  " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
    if (std::system((as_nobody + "test -x " + Quoted(shared->path())).c_str()) != 0) {
      GTEST_SKIP() << "nobody cannot enter " << shared->path() << " (set TMPDIR to a folder anyone may enter)";
    }
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    for (const char* file : {"huehost", "libhueh.so"}) {
      fs::copy_file(hueh::BesideExecutable(file), shared->path() + "/" + file);
      fs::permissions(shared->path() + "/" + file, readable);
    }
    dir = shared->path() + "/work";
    fs::create_directory(dir);
    fs::permissions(dir, readable);
    command = as_nobody + Quoted(shared->path() + "/huehost");
  }
  WriteInputs(dir);
  fs::permissions(dir + "/a.png", fs::perms::others_read, fs::perm_options::add);
  fs::create_directory(dir + "/ro");
  fs::permissions(dir + "/ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const HostResult r = RunHost(dir, {"blend", dir + "/a.png", "64", dir + "/ro/out.png"}, command);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "huehost: cannot write " + dir + "/ro/out.png: cannot create a file in " + dir +
                       "/ro: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(dir + "/ro"));
}

// The output may be any of its inputs: it replaces it once all is read.
TEST(HostOutputFiles, ReplacesItsOwnInput) {
  const std::string dir = TestDir();
  WriteInputs(dir);
  const std::string w = dir + "/w.png";
  const struct {
    const char* name;
    const char* copy_of;  // what w.png starts as
    std::vector<std::string> args;
    std::vector<std::string> reference;
  } cases[] = {
      {"base", "a.png", {"blend", w, "64", w}, {"blend", dir + "/a.png", "64", "OUT"}},
      {"slider", "s.png", {"blend", dir + "/a.png", w, w}, {"blend", dir + "/a.png", dir + "/s.png", "OUT"}},
      {"mask", "m.png", {"merge", dir + "/a.png", "64", w, "--alpha", w},
       {"merge", dir + "/a.png", "64", "OUT", "--alpha", dir + "/m.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = Reference(dir, c.reference, "out.png");
    fs::copy_file(dir + "/" + c.copy_of, w, fs::copy_options::overwrite_existing);
    const HostResult r = RunHost(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes(w), expected);
    EXPECT_TRUE(NoTemporaryFiles(dir));
  }
}

}  // namespace
