// An alarm on a line's wake event: it signals the event once TickMs() has
// reached a chosen tick, so a line that runs statements back to back, and
// looks only at its wake event between them, learns of a due time without
// reading the clock after every statement.
//
// One thread serves every alarm of the process. It sleeps until the
// earliest set alarm is due, or without limit while none is set, so lines
// whose alarms lie ahead cost no CPU. An alarm belongs to one thread (the
// line's); its event must outlive it: once Cancel or the destructor has
// returned, the alarm signals nothing more.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace vz {

class TagWakeEvent;

class TagWakeAlarm {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TagWakeAlarm(TagWakeEvent& event) : event_(event) {}
  ~TagWakeAlarm() { Cancel(); }
  TagWakeAlarm(const TagWakeAlarm&) = delete;
  TagWakeAlarm& operator=(const TagWakeAlarm&) = delete;

  // Signals the event once, when TickMs() reaches tick (at most 2^31 - 1 ms
  // ahead), replacing the tick set before; a tick already reached signals
  // at once and leaves the alarm unset.
  void At(uint32_t tick);
  void Cancel();
  // Whether the alarm is set and has not signalled yet. A caller that took
  // the event's mark before asking and hears true will see the signal after
  // that mark.
  bool Pending() const { return pending_.load(std::memory_order_relaxed); }

 private:
  friend class TagAlarmService;

  TagWakeEvent& event_;
  // Of the owning thread: the tick last set, and whether the alarm was ever
  // queued (an alarm never queued has nothing to cancel).
  uint32_t tick_ = 0;
  bool queued_ = false;
  // Written under the service's lock: the alarm is in the service's queue.
  std::atomic<bool> pending_{false};
  Clock::time_point due_{};  // its place in that queue, under the same lock
};

}  // namespace vz
