#include "engine/TagSysTimers.h"

#include <algorithm>

#include "platform/Clock.h"

namespace vz {

void TagSysTimers::Register(const std::string& name, const TagCall* call) {
  TagTimer& t = timers_[name];
  if (!t.call) t.call = call;
}

int32_t TagSysTimers::Start(const std::string& name, uint32_t intervalMs) {
  auto it = timers_.find(name);
  if (it == timers_.end()) return -1;
  if (!it->second.active) ++activeCount_;
  it->second.active = true;
  it->second.interval = intervalMs;
  it->second.start = TickMs();
  Realarm();
  return 0;
}

int32_t TagSysTimers::Stop(const std::string& name) {
  if (name.empty()) {
    for (auto& [n, t] : timers_) t.active = false;
    activeCount_ = 0;
    return 0;
  }
  auto it = timers_.find(name);
  if (it == timers_.end()) return -1;
  if (it->second.active) --activeCount_;
  it->second.active = false;
  return 0;
}

void TagSysTimers::PollDue() {
  polling_ = true;
  for (auto& [name, t] : timers_) {
    if (!t.active || TickMs() - t.start < t.interval) continue;
    t.call->Call(tExec.base, *tExec.flow, nullptr, 0);
    t.start = TickMs();
  }
  polling_ = false;
}

// An alarm that has signalled is set again here, at the next due time, once
// the poll after its signal has run the timers that fell due; one still set
// is never later than the earliest due time (a start moves it sooner, a
// stop leaves it to signal early).
bool TagSysTimers::AlarmSet() {
  if (!alarm_) return false;
  if (!alarm_->Pending()) Realarm();
  return alarm_->Pending();
}

void TagSysTimers::Realarm() {
  if (alarm_ && activeCount_ > 0) alarm_->At(EarliestDueTick());
}

// Far-off due times are cut short so the alarm's tick stays within its
// reach; it then signals early, and the loop sets it again.
uint32_t TagSysTimers::EarliestDueTick() const {
  constexpr uint32_t kFarthest = 1u << 30;
  uint32_t now = TickMs();
  uint32_t soonest = kFarthest;
  for (const auto& [name, t] : timers_) {
    if (!t.active) continue;
    uint32_t passed = now - t.start;
    soonest = std::min(soonest, passed >= t.interval ? 0 : t.interval - passed);
  }
  return now + soonest;
}

}  // namespace vz
