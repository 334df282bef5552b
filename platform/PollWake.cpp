#include "platform/PollWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vz {

TagPollWake::TagPollWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TagPollWake::~TagPollWake() {
  if (fd_ >= 0) close(fd_);
}

void TagPollWake::Signal() {
  uint64_t one = 1;
  // A counter at its limit is readable already: a failed write loses nothing.
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void TagPollWake::Clear() {
  uint64_t count = 0;
  if (fd_ >= 0) (void)!read(fd_, &count, sizeof count);
}

}  // namespace vz
