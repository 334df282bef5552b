// Named manual-reset events shared between processes ("VuZir Quit",
// "VuZir Show", "AutoRun Quit"): the event is set while the file
// "<name>.event" exists in the runtime directory. Another process (for
// example `vuzir --quit`) sets it by creating the file; the waiter polls.
// A file survives a crash of its creator, so the owning instance resets its
// events right after it took the instance lock (a fresh event starts
// non-signalled). Each object may be used from any thread; the state lives
// in the file system only.
#pragma once
#include <string>

namespace vz {

class TagNamedEvent {
 public:
  TagNamedEvent(const std::string& dir, const std::string& name);

  // Both return false when the file system refuses the change.
  bool Set();
  bool Reset();
  bool IsSet() const;
  // Waits until the event is set, polling every 10 ms; timeoutMs < 0 waits
  // without limit. Returns whether it is set. Does not reset it.
  bool Wait(int timeoutMs) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vz
