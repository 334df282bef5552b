// Named manual-reset events shared between processes ("VuZir Quit",
// "VuZir Show", "AutoRun Quit"): the event is set while the file
// "<name>.event" exists in the runtime directory. Another process (for
// example `vuzir --quit`) sets it by creating the file; a waiter sleeps
// until the directory gains a file (inotify) and looks again.
// A file survives a crash of its creator, so the owning instance resets its
// events right after it took the instance lock (a fresh event starts
// non-signalled). Each object may be used from any thread; the state lives
// in the file system only.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/PollWake.h"

namespace vz {

class TagNamedEvent {
 public:
  TagNamedEvent(const std::string& dir, const std::string& name);

  // Both return false when the file system refuses the change.
  bool Set();
  bool Reset();
  bool IsSet() const;
  // Waits until the event is set; timeoutMs < 0 waits without limit.
  // Returns whether it is set. Does not reset it.
  bool Wait(int timeoutMs) const;
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

// Sleeps until a file is created in (or moved into) a directory: the waits
// for the named events of that directory. Where the system gives no watch,
// a wait looks again every 10 ms. Waits belong to one thread; Cancel may
// come from any thread.
class TagNamedEventWatch {
 public:
  explicit TagNamedEventWatch(const std::string& dir);
  ~TagNamedEventWatch();
  TagNamedEventWatch(const TagNamedEventWatch&) = delete;
  TagNamedEventWatch& operator=(const TagNamedEventWatch&) = delete;

  // Returns after a change, a Cancel or ms milliseconds (negative: no
  // limit); also returns early now and then, so the caller tests its
  // events again after every return. Returns at once once cancelled.
  void WaitForChange(int64_t ms);
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  int inotify_ = -1;
  TagPollWake cancel_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace vz
