// The signals that stop or reload a front end (SIGINT, SIGTERM, SIGHUP),
// taken on a thread of its own instead of in a signal handler, so that what
// they start may lock, allocate and wake waiting lines.
//
// Construct it at the start of main, before any other thread exists: it
// blocks the signals in the calling thread, and every thread started later
// inherits the mask, so the signals reach only the watch. The destructor
// stops the watch and unblocks them again in the constructing thread.
#pragma once
#include <functional>
#include <initializer_list>

#include <signal.h>

#include "platform/Thread.h"

namespace vz {

class TagSignalWatch {
 public:
  // Calls on(signal number) on the watch's thread for each signal taken.
  TagSignalWatch(std::initializer_list<int> signals, std::function<void(int)> on);
  ~TagSignalWatch();
  TagSignalWatch(const TagSignalWatch&) = delete;
  TagSignalWatch& operator=(const TagSignalWatch&) = delete;

 private:
  void Watch();

  std::function<void(int)> on_;
  sigset_t watched_, previous_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  TagThread thread_;
};

}  // namespace vz
