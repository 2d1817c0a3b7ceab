// A progress line on stderr for work that lasts: only on a terminal, and
// only once the work has taken about a second.
#ifndef HUEH_HOST_PROGRESS_H
#define HUEH_HOST_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace huehost {

// Whether stderr is a terminal.
bool StderrIsTerminal();

class Progress {
 public:
  // Shows nothing unless `enabled`.
  Progress(bool enabled, std::string what, uint32_t total);
  ~Progress();  // clears the line it drew
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint32_t done);

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::string what_;
  uint32_t total_;
  Clock::time_point start_;
  Clock::time_point last_{};
  std::size_t drawn_ = 0;  // width of the line on the screen
};

}  // namespace huehost

#endif
