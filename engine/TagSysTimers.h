// The script timers of one main script: user functions called
// periodically between operations.
//
// Owned by the main script; polled and run only by the line's run thread.
// While the run loop runs, an alarm on the line's wake event follows the
// earliest due time, so the loop may skip the polls until it is signalled.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/ControlOps.h"
#include "platform/WakeAlarm.h"

namespace vz {

struct TagTimer {
  uint32_t start = 0;      // tick of the last start or run, ms
  uint32_t interval = 1000;
  bool active = false;
  const TagCall* call = nullptr;  // the function, called with no arguments (the program's StartTimer holds it)
};

class TagSysTimers {
 public:
  // Registers a timer for a function unless one exists (as the script is
  // compiled, and as each instance of it is set up).
  void Register(const std::string& name, const TagCall* call);
  // (Re)starts a timer; -1 when the function has none.
  int32_t Start(const std::string& name, uint32_t intervalMs);
  // Stops one timer, or every timer when name is empty; -1 when it has none.
  int32_t Stop(const std::string& name);
  // Runs every due timer, in name order; a poll from inside a timer's
  // function does nothing.
  void Poll() {
    if (activeCount_ > 0 && !polling_) PollDue();
  }
  // Whether a run loop that took its wake event's mark before asking may run
  // without polling until that event is signalled: no timer runs, or the
  // alarm is set at the earliest due time.
  bool WakesWhenDue() { return activeCount_ == 0 || AlarmSet(); }

 private:
  friend class TagTimersAlarm;

  void PollDue();
  bool AlarmSet();
  // Sets the alarm at the earliest due time.
  void Realarm();
  uint32_t EarliestDueTick() const;

  TagWakeAlarm* alarm_ = nullptr;  // set while a run loop runs

  std::map<std::string, TagTimer> timers_;
  bool polling_ = false;
  int32_t activeCount_ = 0;
};

// The alarm of one run loop, on its line's wake event: it lives no longer
// than the loop, so it never signals an event that is gone.
class TagTimersAlarm {
 public:
  TagTimersAlarm(TagSysTimers& timers, TagWakeEvent& wake) : timers_(timers), alarm_(wake) { timers.alarm_ = &alarm_; }
  ~TagTimersAlarm() { timers_.alarm_ = nullptr; }
  TagTimersAlarm(const TagTimersAlarm&) = delete;
  TagTimersAlarm& operator=(const TagTimersAlarm&) = delete;

 private:
  TagSysTimers& timers_;
  TagWakeAlarm alarm_;
};

}  // namespace vz
