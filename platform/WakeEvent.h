// The wake event of one line: everything a waiting line can wait for (its
// call's state, a key, a message, a stop or reload request) signals it, and
// the line's waits sleep on it with their remaining time as the time-out, so
// an idle line costs no CPU at all.
//
// A waiter takes a mark before it tests its conditions and then waits for a
// signal after that mark: a signal that comes between the test and the wait
// is never lost. Spurious returns are allowed; a waiter always tests again.
// Any thread may signal; the waits belong to the line's own thread, but
// several waiters are fine (every one wakes).
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vz {

class TagWakeEvent {
 public:
  TagWakeEvent() = default;
  TagWakeEvent(const TagWakeEvent&) = delete;
  TagWakeEvent& operator=(const TagWakeEvent&) = delete;

  void Signal();
  uint64_t Mark() const { return signals_.load(std::memory_order_acquire); }
  // Waits until a signal after `mark` or until ms milliseconds have passed
  // (a negative ms waits without limit). True when a signal came.
  bool WaitFor(uint64_t mark, int64_t ms);
  // Waits until `done` holds or ms milliseconds have passed (negative: no
  // limit), testing `done` again after every signal; true when it held.
  // Whatever makes `done` true must signal this event.
  template <class Done>
  bool WaitUntil(int64_t ms, Done done);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<uint64_t> signals_{0};
};

template <class Done>
bool TagWakeEvent::WaitUntil(int64_t ms, Done done) {
  auto start = std::chrono::steady_clock::now();
  while (true) {
    uint64_t mark = Mark();
    if (done()) return true;
    int64_t left = -1;
    if (ms >= 0) {
      auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = ms - passed.count();
      if (left <= 0) return false;
    }
    WaitFor(mark, left);
  }
}

// The shorter of two waits in ms, where a negative wait has no limit.
inline int64_t ShorterWait(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }
// The ms until more than span ms have passed since the tick `since`
// (TickMs); 0 once they have.
int64_t MsUntilPassed(uint32_t since, int64_t span);

// An atomic flag that signals a wake event whenever it is set, so a line
// waiting on that event sees the flag at once. It behaves as the
// std::atomic<bool> it wraps; without an event it is a plain flag.
class TagWakeFlag {
 public:
  explicit TagWakeFlag(TagWakeEvent* event = nullptr) : event_(event) {}
  TagWakeFlag(const TagWakeFlag&) = delete;
  TagWakeFlag& operator=(const TagWakeFlag&) = delete;

  bool load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
  operator bool() const { return load(); }
  void store(bool on, std::memory_order order = std::memory_order_seq_cst) {
    value_.store(on, order);
    if (on) Wake();
  }
  bool exchange(bool on) {
    bool was = value_.exchange(on);
    if (on) Wake();
    return was;
  }
  // Chooses the event to signal; set before another thread can see the flag.
  void SignalTo(TagWakeEvent* event) { event_ = event; }

 private:
  void Wake() {
    if (event_) event_->Signal();
  }

  std::atomic<bool> value_{false};
  TagWakeEvent* event_;
};

}  // namespace vz
