// Runs huehost as a user does and collects what it leaves behind.
#ifndef HUEH_HOST_TESTS_HOST_RUN_H
#define HUEH_HOST_TESTS_HOST_RUN_H

#include <set>
#include <string>
#include <vector>

namespace huehost_test {

struct HostResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The command that starts huehost: $HUEHOST if set (a shell command prefix,
// such as an emulator and a Windows build's huehost.exe), else the huehost
// built beside the tests.
std::string HostCommand();

// The host under test decodes through the Windows Imaging Component, as the
// Windows builds do ($HUEHOST_DECODER is "wic"): it tells damage from a good
// file but does not name the fault, and carries what that codec gives.
bool HostDecodesWithWic();

// Runs `command` (HostCommand() by default) with `args`, from the current
// directory; output is collected through files in `dir`.
HostResult RunHost(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& command = HostCommand());

// A fresh, empty directory for the running test.
std::string TestDir();

// The names of the files in `dir`.
std::set<std::string> FilesIn(const std::string& dir);

}  // namespace huehost_test

#endif
