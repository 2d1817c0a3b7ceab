/*
 * Draws a progress line on stderr and redraws it in place with a carriage return. Update decides
 * by the clock whether to draw; the greatest width it has drawn tells the destructor how much to
 * blank.
 */
#include "cli/progress.h"

#include <cstdio>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace huehost {

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

Progress::Progress(bool enabled, std::string what, uint32_t total)
    : enabled_(enabled), what_(std::move(what)), total_(total), start_(Clock::now()) {}

Progress::~Progress() {
  if (drawn_ == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_), "");
  std::fflush(stderr);
}

void Progress::Update(uint32_t done) {
  if (!enabled_ || total_ == 0) return;
  const Clock::time_point now = Clock::now();
  // The second test keeps redraws at least a tenth of a second apart, however often rows are
  // reported.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  // Widened first, since 50,000,000 rows times 100 would overflow 32 bits.
  const unsigned percent = static_cast<unsigned>(uint64_t{done} * 100 / total_);
  const std::string line = "huehost: " + what_ + " " + std::to_string(percent) + "% (" + std::to_string(done) +
                           " of " + std::to_string(total_) + " rows)";
  std::fprintf(stderr, "\r%s", line.c_str());
  // Spaces cover what a longer earlier line left behind.
  if (line.size() < drawn_) std::fprintf(stderr, "%*s", static_cast<int>(drawn_ - line.size()), "");
  std::fflush(stderr);
  if (line.size() > drawn_) drawn_ = line.size();
}

}  // namespace huehost
