// The single-instance lock: an flock()ed file in the runtime directory named
// after the instance name ("VuZir from Nerovalle" -> "VuZir from
// Nerovalle.lock"). The kernel drops the lock when the holder exits, even
// after a crash, so a stale file never blocks a new start. Owned by the
// start-up code; used from one thread.
#pragma once
#include <string>

namespace vz {

inline constexpr const char* kInstanceName = "VuZir from Nerovalle";

class TagInstanceLock {
 public:
  // dir: the runtime directory (RuntimeDir() in the program, a temporary
  // directory in tests).
  TagInstanceLock(const std::string& dir, const std::string& name = kInstanceName);
  ~TagInstanceLock();
  TagInstanceLock(const TagInstanceLock&) = delete;
  TagInstanceLock& operator=(const TagInstanceLock&) = delete;

  // True when this object now holds the lock (or already did); false when
  // another holder has it or the lock file cannot be opened.
  bool TryAcquire();
  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vz
