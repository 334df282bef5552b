// The run state of one script instance: the flags the line drive, the shell
// and the debugger set to steer the run thread, and what the run reports
// back (position, current function, exit code, fault).
//
// The stop, leave, quit, reload and debugger flags signal the line's wake
// event (the script's own without a line), so that a waiting line sees them
// at once. Everything else is written by the run thread only.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/WakeEvent.h"

namespace vz {

class TagTelBasic;

struct TagRunState {
  TagWakeFlag stop;
  TagWakeFlag leave;
  TagWakeFlag quitRequested;
  TagWakeFlag reloadRequested;
  TagWakeFlag pause;
  TagWakeFlag stepOnce;
  std::atomic<int32_t> currentPos{-1};
  std::atomic<bool> runningEnded{true};
  std::atomic<int32_t> handlerState{0};  // kHandlerSysQuit while the system-quit handler runs
  std::atomic<TagTelBasic*> currentFunction{nullptr};
  std::atomic<TagTelBasic*> child{nullptr};  // running RunNvs child
  std::atomic<int32_t> exitCode{0};          // the code given to Exit(
  std::atomic<bool> faulted{false};          // the last run ended by a fault (limit or exception)
  int32_t lastDialResult = 0;
};

}  // namespace vz
