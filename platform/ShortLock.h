// A lock for short sections that are seldom contended (a dictionary's key
// maps, looked up on every dictionary access). Taking it is one atomic
// compare-and-swap and letting it go a plain store, inline: a std::mutex
// costs two library calls and a second atomic operation, which made the
// lock most of a dictionary access. Having no sleepers to wake, the lock
// keeps none: a thread that finds it taken spins briefly (the sections last
// well under a microsecond), then yields its processor until the holder,
// who may have been descheduled, lets it go.
#pragma once
#include <atomic>

namespace vz {

class TagShortLock {
 public:
  void lock() {
    if (!try_lock()) [[unlikely]] LockContended();
  }
  bool try_lock() { return !taken_.exchange(true, std::memory_order_acquire); }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  void LockContended();

  std::atomic<bool> taken_{false};
};

}  // namespace vz
