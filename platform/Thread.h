// A joinable thread with a chosen stack size (the line threads run with
// 524288-byte stacks). The object owns the thread: the destructor joins it,
// so a thread never outlives the state its function captured. An exception
// that leaves the function ends the process, as with std::thread; thread
// functions catch their own. Start, Join and the destructor belong to the
// owning thread.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace vz {

inline constexpr size_t kLineThreadStack = 524288;

class TagThread {
 public:
  TagThread() = default;
  ~TagThread();
  TagThread(const TagThread&) = delete;
  TagThread& operator=(const TagThread&) = delete;

  // Starts f on a new thread; false when a thread is already held or the
  // system refuses (stack size below the minimum, no resources).
  bool Start(std::function<void()> f, size_t stackBytes = kLineThreadStack);
  // Waits for the thread to end; nothing when none is held.
  void Join();
  bool Joinable() const { return joinable_; }

 private:
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace vz
