// The script timers of one main script: user functions called
// periodically between operations.
//
// Owned by the main script; polled and run only by the line's run thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/ControlOps.h"

namespace vz {

struct TagTimer {
  uint32_t start = 0;      // tick of the last start or run, ms
  uint32_t interval = 1000;
  bool active = false;
  std::unique_ptr<TagCall> call;  // the function, called with no arguments
};

class TagSysTimers {
 public:
  // Registers a timer for a function unless one exists (at compile time).
  void Register(const std::string& name, std::unique_ptr<TagCall> call);
  // (Re)starts a timer; -1 when the function has none.
  int32_t Start(const std::string& name, uint32_t intervalMs);
  // Stops one timer, or every timer when name is empty; -1 when it has none.
  int32_t Stop(const std::string& name);
  // Runs every due timer, in name order; a poll from inside a timer's
  // function does nothing.
  void Poll() {
    if (activeCount_ > 0 && !polling_) PollDue();
  }
  // Whether a poll could run anything: a script whose timers are all
  // stopped runs as one without timers.
  bool AnyRunning() const { return activeCount_ > 0; }

 private:
  void PollDue();

  std::map<std::string, TagTimer> timers_;
  bool polling_ = false;
  int32_t activeCount_ = 0;
};

}  // namespace vz
