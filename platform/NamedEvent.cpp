/*
 * Represents an event by the existence of a file: setting creates it, resetting unlinks it, and
 * testing looks it up. A wait alternates that test with a sleep on a directory watch, which only
 * hints that something changed. Without a usable watch the sleep becomes a short poll.
 */
#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/Clock.h"
#include "platform/RuntimeDir.h"

namespace vz {

namespace {
// How often a wait looks without a directory watch.
constexpr int64_t kPollMs = 10;
}

TagNamedEvent::TagNamedEvent(const std::string& dir, const std::string& name)
    : dir_(dir), path_(RuntimePath(dir, name, ".event")) {}

bool TagNamedEvent::Set() {
  // Without O_EXCL, setting an event that is already set succeeds.
  int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A missing file means the event is already reset, which counts as success.
bool TagNamedEvent::Reset() { return unlink(path_.c_str()) == 0 || errno == ENOENT; }

bool TagNamedEvent::IsSet() const {
  struct stat st {};
  return lstat(path_.c_str(), &st) == 0;
}

bool TagNamedEvent::Wait(int timeoutMs) const {
  // The watch starts before the first look: a file created in between wakes it.
  TagNamedEventWatch watch(dir_);
  uint32_t start = TickMs();
  while (!IsSet()) {
    int64_t left = -1;
    if (timeoutMs >= 0) {
      // The unsigned difference stays right across the wrap: start 0xFFFFFFF0 and now 0x10 give 32
      // ms.
      left = timeoutMs - static_cast<int64_t>(TickMs() - start);
      if (left <= 0) return false;
    }
    watch.WaitForChange(left);
  }
  return true;
}

// ---------------------------------------------------------------- watch

TagNamedEventWatch::TagNamedEventWatch(const std::string& dir) {
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0 && inotify_add_watch(inotify_, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    close(inotify_);
    inotify_ = -1;
  }
}

TagNamedEventWatch::~TagNamedEventWatch() {
  if (inotify_ >= 0) close(inotify_);
}

void TagNamedEventWatch::WaitForChange(int64_t ms) {
  if (cancelled_.load()) return;
  if (inotify_ < 0 || !cancel_.Valid()) {
    SleepMs(static_cast<int>(ms < 0 ? kPollMs : std::min(ms, kPollMs)));
    return;
  }
  pollfd fds[2] = {{inotify_, POLLIN, 0}, {cancel_.Fd(), POLLIN, 0}};
  int timeout = ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(ms, INT_MAX));
  // On a cancel alone the inotify queue is left unread.
  if (poll(fds, 2, timeout) <= 0 || !(fds[0].revents & POLLIN)) return;
  // What changed does not matter: the caller looks at its files again.
  alignas(inotify_event) char buffer[4096];
  // Empties the non-blocking queue; events left in it would make the next poll return at once.
  while (read(inotify_, buffer, sizeof buffer) > 0) {
  }
}

void TagNamedEventWatch::Cancel() {
  // The flag is set before the signal, so a waiter woken by it finds Cancelled() true.
  cancelled_.store(true);
  cancel_.Signal();
}

}  // namespace vz
