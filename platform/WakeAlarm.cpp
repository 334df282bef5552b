#include "platform/WakeAlarm.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/WakeEvent.h"

namespace vz {

// The queue of set alarms, earliest first, and the thread that signals them.
class TagAlarmService {
 public:
  // Never destroyed, and its thread never ends: alarms of lines that still
  // run while the process ends may be set and cancelled to the last.
  static TagAlarmService& Shared() {
    static TagAlarmService* service = new TagAlarmService;
    return *service;
  }

  void Set(TagWakeAlarm& alarm, TagWakeAlarm::Clock::time_point due) {
    bool sooner = false;
    {
      std::lock_guard g(lock_);
      Unqueue(alarm);
      alarm.due_ = due;
      queue_.emplace(due, &alarm);
      alarm.pending_.store(true, std::memory_order_relaxed);
      // A thread asleep until an earlier time wakes then anyway and finds
      // this alarm still ahead, so only a sooner one is worth waking it for.
      sooner = due < wakeAt_;
    }
    if (sooner) changed_.notify_one();
  }

  void Cancel(TagWakeAlarm& alarm) {
    std::lock_guard g(lock_);
    Unqueue(alarm);
  }

 private:
  using Queue = std::set<std::pair<TagWakeAlarm::Clock::time_point, TagWakeAlarm*>>;

  TagAlarmService() { std::thread([this] { Serve(); }).detach(); }

  void Unqueue(TagWakeAlarm& alarm) {
    if (!alarm.pending_.load(std::memory_order_relaxed)) return;
    queue_.erase({alarm.due_, &alarm});
    alarm.pending_.store(false, std::memory_order_relaxed);
  }

  [[noreturn]] void Serve() {
    std::unique_lock hold(lock_);
    while (true) {
      SignalDue(TagWakeAlarm::Clock::now());
      if (queue_.empty()) {
        wakeAt_ = TagWakeAlarm::Clock::time_point::max();
        changed_.wait(hold);
      } else {
        wakeAt_ = queue_.begin()->first;
        changed_.wait_until(hold, wakeAt_);
      }
    }
  }

  // Under the lock, so that an alarm cancelled or destroyed meanwhile is
  // never signalled: its owner waits for the lock to take it out.
  void SignalDue(TagWakeAlarm::Clock::time_point now) {
    while (!queue_.empty() && queue_.begin()->first <= now) {
      TagWakeAlarm* alarm = queue_.begin()->second;
      queue_.erase(queue_.begin());
      // Cleared before the signal: whoever sees the signal sees the alarm unset.
      alarm->pending_.store(false, std::memory_order_relaxed);
      alarm->event_.Signal();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  Queue queue_;
  TagWakeAlarm::Clock::time_point wakeAt_ = TagWakeAlarm::Clock::time_point::max();
};

void TagWakeAlarm::At(uint32_t tick) {
  if (tick == tick_ && Pending()) return;
  tick_ = tick;
  // TickMs() is the clock's milliseconds cut down the same way, so at the
  // time found here it reads tick exactly, never less.
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(Clock::now());
  auto ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(now.time_since_epoch().count()));
  if (ahead > 0) {
    queued_ = true;
    TagAlarmService::Shared().Set(*this, now + std::chrono::milliseconds(ahead));
    return;
  }
  Cancel();
  event_.Signal();
}

// Always under the service's lock, even when the alarm looks unset: the
// service clears the mark before it signals, and the event must outlive that.
void TagWakeAlarm::Cancel() {
  if (queued_) TagAlarmService::Shared().Cancel(*this);
}

}  // namespace vz
