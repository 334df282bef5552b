// A wake-up that a poll() loop waits on next to its sockets: Signal makes
// the descriptor readable until Clear, so a thread blocked in poll without
// a time-out returns at once (to stop, or to look at a changed set of
// sockets). Any thread may signal; Clear belongs to the polling thread.
#pragma once

namespace vz {

class TagPollWake {
 public:
  TagPollWake();
  ~TagPollWake();
  TagPollWake(const TagPollWake&) = delete;
  TagPollWake& operator=(const TagPollWake&) = delete;

  // False when the system gave no descriptor (Fd() is then -1).
  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // How long a poll() that waits on Fd() may block. Without a descriptor
  // (descriptors used up) the poller looks again at this pace instead, so a
  // stop is still seen rather than hanging the shut-down.
  int PollTimeoutMs() const { return Valid() ? -1 : kFallbackPollMs; }
  static constexpr int kFallbackPollMs = 200;
  void Signal();
  void Clear();

 private:
  int fd_;
};

}  // namespace vz
