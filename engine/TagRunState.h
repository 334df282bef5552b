// The run state of one script instance: the flags the line drive, the shell
// and the debugger set to steer the run thread, what the run reports back
// (position, current function, exit code, fault), where its loops are, and
// what the instance owns while it runs (timers, print output, service
// tables). The compiled operations keep none of it: a run changes only this.
//
// The stop, leave, quit, reload and debugger flags signal the line's wake
// event (the script's own without a line), so that a waiting line sees them
// at once. The park state is shared under its lock. Everything else is
// written by the run thread only.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/TagBreakpoints.h"
#include "engine/TagScriptService.h"
#include "engine/TagVar.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagTelBasic;
class TagSysTimers;
class TStdOut;

// What one loop of a flow carries from one round to the next.
struct TagLoopRun {
  bool freshStart = true;  // the next run starts the loop afresh
  bool holds = false;      // a while or for loop: the outcome of its last test
  // A for-in loop: what it goes over, taken when it starts, and how far it got.
  bool overText = false;
  int32_t count = -1;
  int32_t index = 0;
  std::vector<TagKey> keys;
  std::string text;
};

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
  // A function's: how many of its runs are under way, and the run thread's
  // MapsTakenOnThisThread() when the outermost of them began.
  int32_t functionRuns = 0;
  uint64_t mapsTakenBeforeRuns = 0;
  // The position of the operation that ran just before the running one in
  // this flow, -1 for none; the loops read it to tell entry from above.
  int32_t previousPos = -1;
  // One record per loop of this flow, by the number the compiler gave the
  // loop. RunLine adds records while the flow runs, so a loop looks
  // its record up on each run instead of keeping a reference to it.
  std::vector<TagLoopRun> loops;
  // A main script's only: what the debugger set, by position.
  TagBreakpoints breakpoints;

  // A main script's only (a function uses its main script's).
  std::mutex parkLock;  // held to park or unpark the run thread, and by readers of a parked line
  bool parked = false;  // guarded by parkLock
  TagWakeEvent ownWake;  // signalled by the run flags of a script without a line
  bool showRunLines = false;  // the shell's ShowsRunLines() when the run started
  std::unique_ptr<TagSysTimers> timers;
  std::unique_ptr<TStdOut> print;
  std::unique_ptr<TagScriptService> services[kSlotCount];

  // A record for a new loop of this flow; its number.
  int32_t AddLoop() {
    loops.emplace_back();
    return static_cast<int32_t>(loops.size()) - 1;
  }

  TagRunState();
  // Out of line: the timers and print output are incomplete types here.
  ~TagRunState();
  TagRunState(const TagRunState&) = delete;
  TagRunState& operator=(const TagRunState&) = delete;
};

}  // namespace vz
