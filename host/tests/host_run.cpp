#include "host_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures.h"
#include "plugin_loader.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace huehost_test {

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// Text as written, with Windows' CR LF line ends read as LF.
std::string ReadText(const std::string& path) {
  std::string text;
  const std::vector<uint8_t> bytes = ReadBytes(path);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A CR goes only when an LF follows it; a lone CR, even as the last byte, is kept.
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += static_cast<char>(bytes[i]);
  }
  return text;
}

}  // namespace

std::string HostCommand() {
  // Left unquoted so that the shell splits it into words: quotes would make an emulator and its
  // argument one name.
  if (const char* command = std::getenv("HUEHOST")) return command;
#if defined(_WIN32)
  std::string path = hueh::BesideExecutable("huehost.exe");
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Quoted(path);
#else
  return Quoted(hueh::BesideExecutable("huehost"));
#endif
}

bool HostDecodesWithWic() {
  const char* decoder = std::getenv("HUEHOST_DECODER");
  return decoder && std::string(decoder) == "wic";
}

HostResult RunHost(const std::string& dir, const std::vector<std::string>& args, const std::string& command) {
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  std::string line = command;
  for (const std::string& a : args) line += " " + Quoted(a);
  line += " >" + Quoted(out) + " 2>" + Quoted(err);
#if defined(_WIN32)
  // cmd.exe strips the outermost pair of quotes from its command line.
  line = "\"" + line + "\"";
#endif
  HostResult result;
  // Wine now and then fails to start a program on a busy machine, before
  // huehost runs at all (it exits 0 or 2, never 1): such a launch is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int raw = std::system(line.c_str());
#if defined(_WIN32)
    result.status = raw;
#else
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    result.out = ReadText(out);
    result.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    if (result.status != 1 || result.err.rfind("Application could not be started", 0) != 0) break;
  }
  return result;
}

std::string TestDir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // Parameterized names hold slashes, as in
    // "Jpegs/HostReadsJpeg.AsBaseWithItsProfileAndDensity/rgb_baseline", which would nest
    // directories.
    if (c == '/') c = '_';
  }
  const fs::path dir = fs::path("host_test_work") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.generic_string();
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace huehost_test
