#include "engine/TagSysTimers.h"

#include "platform/Clock.h"

namespace vz {

void TagSysTimers::Register(const std::string& name, std::unique_ptr<TagCall> call) {
  TagTimer& t = timers_[name];
  if (!t.call) t.call = std::move(call);
}

int32_t TagSysTimers::Start(const std::string& name, uint32_t intervalMs) {
  auto it = timers_.find(name);
  if (it == timers_.end()) return -1;
  if (!it->second.active) ++activeCount_;
  it->second.active = true;
  it->second.interval = intervalMs;
  it->second.start = TickMs();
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
    t.call->run();
    t.start = TickMs();
  }
  polling_ = false;
}

}  // namespace vz
