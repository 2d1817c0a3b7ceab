// What huehost writes besides the usual PNG: JPEG output, a slider given as
// a number, long output names, and nothing left behind when interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "host_run.h"
#include "plugin_loader.h"

namespace {

using namespace huehost_test;

// Smooth, as photographs are, with every hue somewhere: JPEG's loss on it
// is a few levels.
Picture SmoothPicture(int width, int height, int channels) {
  Picture p{width, height, channels, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.pixels[(static_cast<std::size_t>(y) * width + x) * channels];
      const int rgb[3] = {255 * x / width, 255 * y / height, 255 - 255 * (x + y) / (width + height)};
      for (int c = 0; c < channels; ++c) px[c] = static_cast<uint8_t>(channels >= 3 ? rgb[c] : (rgb[0] + rgb[1]) / 2);
    }
  }
  return p;
}

struct Difference {
  double mean = 0;
  int max = 0;
};

Difference Compare(const Picture& a, const Picture& b) {
  Difference d;
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return {1e9, 255};
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int e = std::abs(a.pixels[i] - b.pixels[i]);
    d.mean += e;
    d.max = std::max(d.max, e);
  }
  d.mean /= static_cast<double>(a.pixels.size());
  return d;
}

struct JpegCase {
  const char* name;
  int channels;      // of the base: 1 grey, 3 colour
  const char* out;   // the output's name
  int quality;       // 0: the default
  uint32_t icc_size; // 0: no profile
  int sampling;      // the luma's sampling factors as 10 * h + v: 11 whole chroma, 22 for 4:2:0
  double mean;       // the loss allowed against the PNG output
  int max;
};

// The output's pixels are the PNG output's within the codec's loss, and the
// base's profile (split across markers when it is large), Exif and density
// come along; a grey base gives a grey JPEG.
TEST(HostJpegOutput, ReadsBackAsThePngOutputWithItsMetadata) {
  const JpegCase cases[] = {
      {"colour", 3, "out.jpg", 0, 376, 11, 1.5, 12},
      {"colour, large profile, upper-case name", 3, "OUT.JPEG", 0, 150000, 11, 1.5, 12},
      {"colour at quality 60 (4:2:0)", 3, "out.Jpg", 60, 0, 22, 4.0, 40},
      {"grey", 1, "grey.jpeg", 95, 376, 11, 1.0, 8},
  };
  for (const JpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestDir();
    PngMetadata m;
    if (c.icc_size) {
      m.icc_name = "test profile";
      m.icc_profile = TinyIccProfile(c.channels == 1 ? "GRAY" : "RGB ", c.icc_size);
    }
    m.have_phys = true;
    m.phys_x = m.phys_y = 11811;  // 300 dpi
    m.phys_unit = 1;
    m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    ASSERT_TRUE(WritePngWithMetadata(dir + "/base.png", SmoothPicture(67, 45, c.channels), m));
    ASSERT_TRUE(WritePng(dir + "/slider.png", SmoothPicture(67, 45, 1)));
    std::vector<std::string> call = {"blend", dir + "/base.png", dir + "/slider.png"};
    if (c.quality) call.insert(call.begin(), {"--quality", std::to_string(c.quality)});
    call.push_back(dir + "/out.png");
    const HostResult png = RunHost(dir, call);
    ASSERT_EQ(png.status, 0) << png.err;
    call.back() = dir + "/" + c.out;
    const HostResult jpeg = RunHost(dir, call);
    ASSERT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_EQ(jpeg.err, "");

    const JpegFile f = ReadJpegFile(dir + "/" + c.out);
    ASSERT_FALSE(f.picture.pixels.empty()) << "libjpeg refuses or warns";
    EXPECT_EQ(f.components, c.channels);
    const Difference d = Compare(f.picture, ReadPng(dir + "/out.png"));
    // Wine's encoder writes quality 75 with 2x2 chroma, whatever it is asked.
    const bool wine = HostDecodesWithWic() && c.channels == 3;
    EXPECT_LE(d.mean, wine ? std::max(c.mean, 4.0) : c.mean);
    EXPECT_LE(d.max, wine ? std::max(c.max, 40) : c.max);
    EXPECT_EQ(f.luma_sampling, wine ? 22 : c.sampling);
    EXPECT_EQ(f.icc_profile, m.icc_profile);
    EXPECT_EQ(f.icc_markers, c.icc_size > 65519 ? 3 : c.icc_size ? 1 : 0);
    EXPECT_EQ(f.exif, m.exif);
    EXPECT_EQ(f.density_unit, 1);
    EXPECT_EQ(f.x_density, 300);
    EXPECT_EQ(f.y_density, 300);
  }
}

// A JPEG base's chroma sampling is kept: finer chroma would cost bytes and
// hold nothing more (at the default quality a PNG base gets whole chroma).
TEST(HostJpegOutput, KeepsAJpegBasesChromaSampling) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WriteJpeg(dir + "/base.jpg", SmoothPicture(40, 24, 3), false));
  ASSERT_EQ(ReadJpegFile(dir + "/base.jpg").luma_sampling, 22);
  const HostResult r = RunHost(dir, {"blend", dir + "/base.jpg", "30", dir + "/out.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadJpegFile(dir + "/out.jpg").luma_sampling, 22);
}

// Huffman tables made for the image: a smaller file than libjpeg's standard
// tables give the same pixels at the same quality and sampling (those of
// the fixture's JPEG), and the same coefficients, so it decodes the same.
TEST(HostJpegOutput, HasHuffmanTablesMadeForTheImage) {
  if (HostDecodesWithWic()) GTEST_SKIP() << "the system's JPEG encoder chooses its own tables";
  const std::string dir = TestDir();
  ASSERT_TRUE(WriteJpeg(dir + "/base.jpg", MakePicture(96, 64, 3, 4), false));
  for (const char* out : {"out.png", "out.jpg"}) {
    const HostResult r = RunHost(dir, {"--quality", "90", "blend", dir + "/base.jpg", "40", dir + "/" + out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const std::vector<uint8_t> standard = JpegOf(ReadPng(dir + "/out.png"), false);
  ASSERT_TRUE(WriteBytes(dir + "/standard.jpg", standard));
  EXPECT_LT(ReadBytes(dir + "/out.jpg").size(), standard.size() * 95 / 100);
  const JpegFile mine = ReadJpegFile(dir + "/out.jpg");
  EXPECT_EQ(mine.luma_sampling, 22);
  EXPECT_FALSE(mine.picture.pixels.empty());
  EXPECT_EQ(mine.picture.pixels, ReadJpeg(dir + "/standard.jpg").pixels);
}

// What a JPEG cannot hold is named in a note, not silently lost.
TEST(HostJpegOutput, NotesWhatItLeavesOut) {
  const std::string dir = TestDir();
  PngMetadata m;
  m.texts = {{-1, "Comment", "made by a test", "", ""}};
  ASSERT_TRUE(WritePngWithMetadata(dir + "/base.png", SmoothPicture(9, 5, 3), m));
  const HostResult r = RunHost(dir, {"blend", dir + "/base.png", "9", dir + "/out.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "huehost: note: " + dir + "/base.png has 1 text, which " + dir +
                       "/out.jpg leaves out, as JPEG cannot hold them\n");
  EXPECT_EQ(RunHost(dir, {"--quiet", "blend", dir + "/base.png", "9", dir + "/out.jpg"}).err, "");
}

// A number for SLIDER is a slider layer of that value: the same bytes as a
// slider image of it, for blend and merge, colour and grey. A file named
// like a number is read when given with a directory.
TEST(HostUniformSlider, IsASliderImageOfThatValue) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/colour.png", MakePicture(23, 7, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/grey.png", MakePicture(23, 7, 2, 2)));
  for (const char* command : {"blend", "merge"}) {
    for (const char* base : {"colour.png", "grey.png"}) {
      for (int value : {0, 64, 255}) {
        SCOPED_TRACE(testing::Message() << command << " " << base << " " << value);
        Picture slider = MakePicture(23, 7, 1, 3);
        std::fill(slider.pixels.begin(), slider.pixels.end(), static_cast<uint8_t>(value));
        ASSERT_TRUE(WritePng(dir + "/slider.png", slider));
        const std::string b = dir + "/" + base;
        ASSERT_EQ(RunHost(dir, {command, b, dir + "/slider.png", dir + "/image.png"}).status, 0);
        const HostResult r = RunHost(dir, {command, b, std::to_string(value), dir + "/number.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(dir + "/number.png"), ReadBytes(dir + "/image.png"));
      }
    }
  }
  Picture file = MakePicture(23, 7, 1, 3);
  std::fill(file.pixels.begin(), file.pixels.end(), uint8_t{200});
  ASSERT_TRUE(WritePng(dir + "/64", file));
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const HostResult as_file = RunHost(".", {"blend", "colour.png", "./64", "file.png"});
  const HostResult as_number = RunHost(".", {"blend", "colour.png", "64", "number.png"});
  std::filesystem::current_path(back);
  ASSERT_EQ(as_file.status, 0) << as_file.err;
  ASSERT_EQ(as_number.status, 0) << as_number.err;
  EXPECT_NE(ReadPng(dir + "/file.png").pixels, ReadPng(dir + "/number.png").pixels);
  ASSERT_EQ(RunHost(dir, {"blend", dir + "/colour.png", dir + "/64", dir + "/image.png"}).status, 0);
  EXPECT_EQ(ReadPng(dir + "/file.png").pixels, ReadPng(dir + "/image.png").pixels);
}

// Decoding, compositing and encoding share one pool; the bytes written do
// not depend on its size (HostThreads.OneAndEightThreadsWriteTheSameFile
// has PNG from two inputs): three bands of JPEG, and three inputs.
TEST(HostThreads, JpegAndThreeInputsWriteTheSameFileOnAnyNumber) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(40, 3000, 3, 1)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(40, 3000, 1, 2)));
  ASSERT_TRUE(WritePng(dir + "/alpha.png", MakePicture(40, 3000, 1, 3)));
  const std::vector<std::vector<std::string>> calls = {
      {"blend", dir + "/base.png", "200", dir + "/out.jpg"},
      {"merge", dir + "/base.png", dir + "/slider.png", dir + "/out.png", "--alpha", dir + "/alpha.png"},
  };
  for (const std::vector<std::string>& call : calls) {
    SCOPED_TRACE(call[0] + " " + call[3]);
    std::vector<uint8_t> first;
    for (const char* threads : {"1", "2", "5"}) {
      std::vector<std::string> args = {"--threads", threads};
      args.insert(args.end(), call.begin(), call.end());
      const HostResult r = RunHost(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<uint8_t> bytes = ReadBytes(call[3]);
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first) << threads << " threads";
    }
  }
}

// The threads of a process now, from /proc; 0 once it is gone.
int ThreadsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// By default a thread for each CPU the process may run on, and no more
// than the image has work for (a megabyte of rows each): under two CPUs, a
// 4 MB image runs as --threads 2 does, a 600 KB one as --threads 1. Each is
// compared with its explicit count, as a sanitizer's runtime may add threads
// of its own.
TEST(HostThreads, DefaultIsTheAllowedCpusAndNoMoreThanTheWork) {
  if (std::getenv("HUEHOST")) GTEST_SKIP() << "an affinity reaches the native huehost only";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime starts a thread of its own, at a time of its own";
#endif
  cpu_set_t mine, two;
  CPU_ZERO(&mine);
  CPU_ZERO(&two);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) CPU_SET(cpu, &two);
  }
  ASSERT_EQ(CPU_COUNT(&two), 2);
  const std::string host = hueh::BesideExecutable("huehost");
  const std::string slow = hueh::BesideExecutable("libhueh_slow_plugin.so");
  // The most threads of a run on `rows` rows of 20000 colour pixels, at 25
  // ms a row on one thread; `threads` empty for the default.
  const auto most_threads = [&](int rows, const char* threads) {
    const std::string dir = TestDir();
    EXPECT_TRUE(WritePng(dir + "/base.png", MakePicture(20000, rows, 3, 1)));
    std::vector<std::string> words = {host, "--plugin", slow};
    if (threads) words.insert(words.end(), {"--threads", threads});
    words.insert(words.end(), {"blend", dir + "/base.png", "7", dir + "/out.png"});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      sched_setaffinity(0, sizeof two, &two);
      execv(host.c_str(), argv.data());
      _exit(127);
    }
    int most = 0, status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      most = std::max(most, ThreadsOf(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rows << " rows";
    return most;
  };
  const int one = most_threads(10, "1"), both = most_threads(70, "2");
  EXPECT_GT(both, one);
  EXPECT_EQ(most_threads(70, nullptr), both) << "a 4 MB image under two CPUs";
  EXPECT_EQ(most_threads(10, nullptr), one) << "a 600 KB image";
}

// A name of 250 bytes, legal on every common file system, works: the
// temporary name beside it is short.
TEST(HostOutputName, OfTwoHundredAndFiftyBytesIsWritten) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(5, 4, 3, 1)));
  for (const char* ext : {".png", ".jpg"}) {
    const std::string name = std::string(250 - 4, 'n') + ext;
    const HostResult r = RunHost(dir, {"blend", dir + "/base.png", "100", dir + "/" + name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(dir).count(name), 1u) << ext;
  }
  EXPECT_EQ(FilesIn(dir).size(), 3u);
}

// A write that fails in the middle of the file (here the process's file
// size limit) fails the run with the writer's own reason, for PNG and for
// JPEG, whose library the failure has to cross, and leaves nothing behind.
TEST(HostOutputFailing, NamesItsFileAndLeavesNothing) {
  if (std::getenv("HUEHOST")) GTEST_SKIP() << "a file size limit reaches the native huehost only";
  const std::string host = hueh::BesideExecutable("huehost");
  const std::string dir = TestDir();
  // Noise, so that either file outgrows the writer's buffer and fails inside its library.
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(1024, 512, 3, 9)));
  for (const char* name : {"out.png", "out.jpg"}) {
    SCOPED_TRACE(name);
    std::set<std::string> before = FilesIn(dir);
    before.erase("err.txt");
    const std::string out = dir + "/" + name, err = dir + "/err.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, 2);
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit limit{16384, 16384};
      setrlimit(RLIMIT_FSIZE, &limit);
      execl(host.c_str(), host.c_str(), "blend", (dir + "/base.png").c_str(), "100", out.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127);
    const std::vector<uint8_t> said = ReadBytes(err);
    const std::string text(said.begin(), said.end());
    EXPECT_NE(text.find("cannot write " + out + ": " + std::strerror(EFBIG)), std::string::npos) << text;
    std::set<std::string> after = FilesIn(dir);
    after.erase("err.txt");
    EXPECT_EQ(after, before);
  }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a run end huehost as the
// signal does, with its temporary file gone.
TEST(HostInterrupted, LeavesNoTemporaryFile) {
  if (std::getenv("HUEHOST")) GTEST_SKIP() << "signals reach the native huehost only";
  const std::string host = hueh::BesideExecutable("huehost");
  const std::string slow = hueh::BesideExecutable("libhueh_slow_plugin.so");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string dir = TestDir();
    // 400 rows at 25 ms a row on one thread: 10 s unless interrupted.
    ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 400, 3, 1)));
    const std::set<std::string> before = FilesIn(dir);
    const std::string out = dir + "/out.png";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // As a shell starts it: the signals at their defaults.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      execl(host.c_str(), host.c_str(), "--plugin", slow.c_str(), "--threads", "1", "blend",
            (dir + "/base.png").c_str(), "7", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Signalled once its temporary file is there and the rows are under way.
    bool started = false;
    for (int wait = 0; wait < 500 && !started; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      started = FilesIn(dir).size() > before.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(started);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal_number);
    EXPECT_EQ(FilesIn(dir), before);
  }
}

}  // namespace
