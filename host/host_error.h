// The one way the host fails: a message for a single line on stderr, then
// exit status 2.
#ifndef HUEH_HOST_HOST_ERROR_H
#define HUEH_HOST_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace huehost {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wrong call: the message gets a pointer to --help appended.
class UsageError : public HostError {
 public:
  using HostError::HostError;
};

}  // namespace huehost

#endif
