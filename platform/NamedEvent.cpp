#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/Clock.h"
#include "platform/RuntimeDir.h"

namespace vz {

namespace {
constexpr int kPollMs = 10;
}

TagNamedEvent::TagNamedEvent(const std::string& dir, const std::string& name)
    : path_(RuntimePath(dir, name, ".event")) {}

bool TagNamedEvent::Set() {
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool TagNamedEvent::Reset() { return unlink(path_.c_str()) == 0 || errno == ENOENT; }

bool TagNamedEvent::IsSet() const {
  struct stat st {};
  return lstat(path_.c_str(), &st) == 0;
}

bool TagNamedEvent::Wait(int timeoutMs) const {
  uint32_t start = TickMs();
  while (!IsSet()) {
    if (timeoutMs >= 0) {
      int64_t left = timeoutMs - static_cast<int64_t>(TickMs() - start);
      if (left <= 0) return false;
      SleepMs(static_cast<int>(std::min<int64_t>(left, kPollMs)));
    } else {
      SleepMs(kPollMs);
    }
  }
  return true;
}

}  // namespace vz
