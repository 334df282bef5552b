/*
 * Blocks the given signals so that they queue up for a signalfd, which a separate thread polls and
 * passes on to the callback. An eventfd in the same poll lets the destructor end that thread.
 */
#include "platform/SignalWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vz {

TagSignalWatch::TagSignalWatch(std::initializer_list<int> signals, std::function<void(int)> on) : on_(std::move(on)) {
  sigemptyset(&watched_);
  for (int s : signals) sigaddset(&watched_, s);
  // Blocked before the thread starts, so that the watch inherits the mask too.
  pthread_sigmask(SIG_BLOCK, &watched_, &previous_);
  signalFd_ = signalfd(-1, &watched_, SFD_CLOEXEC);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ >= 0 && stopFd_ >= 0) thread_.Start([this] { Watch(); }, 65536);
}

TagSignalWatch::~TagSignalWatch() {
  if (stopFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
  }
  // Joined before the descriptors are closed, since Watch polls them until it returns.
  thread_.Join();
  if (signalFd_ >= 0) close(signalFd_);
  if (stopFd_ >= 0) close(stopFd_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void TagSignalWatch::Watch() {
  pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is tested first: a signal that arrives together with it is not passed on.
    if (fds[1].revents != 0) return;
    signalfd_siginfo info;
    if (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) on_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace vz
