#include "platform/WakeEvent.h"

#include <chrono>

#include "platform/Clock.h"

namespace vz {

void TagWakeEvent::Signal() {
  {
    // The count changes under the lock so that a waiter between its test
    // and its sleep cannot miss the notification.
    std::lock_guard g(lock_);
    signals_.fetch_add(1, std::memory_order_release);
  }
  changed_.notify_all();
}

int64_t MsUntilPassed(uint32_t since, int64_t span) {
  int64_t passed = static_cast<int64_t>(TickMs() - since);
  return std::max<int64_t>(0, span + 1 - passed);
}

bool TagWakeEvent::WaitFor(uint64_t mark, int64_t ms) {
  std::unique_lock hold(lock_);
  auto signalled = [&] { return signals_.load(std::memory_order_acquire) != mark; };
  if (ms < 0) {
    changed_.wait(hold, signalled);
    return true;
  }
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), signalled);
}

}  // namespace vz
