/*
 * Takes an exclusive flock on a file and keeps the descriptor open for as long as the lock is
 * held.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/RuntimeDir.h"

namespace vz {

TagInstanceLock::TagInstanceLock(const std::string& dir, const std::string& name)
    : path_(RuntimePath(dir, name, ".lock")) {}

TagInstanceLock::~TagInstanceLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) close(fd_);
}

bool TagInstanceLock::TryAcquire() {
  if (fd_ >= 0) return true;
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // flock belongs to the open file, so a second object in the same process is refused too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace vz
