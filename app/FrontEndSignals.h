// The signals both front ends (the window and the console) obey: SIGINT
// and SIGTERM run the Exit command, SIGHUP the reload command, each at the
// front end's next tick on its own thread.
#pragma once
#include <memory>

#include "platform/SignalWatch.h"

namespace vz {

enum class TagSignalCommand { kNone, kExit, kReload };

// Starts taking the signals; call at the start of main, before any other
// thread starts, and keep the result until the front end has ended.
std::unique_ptr<TagSignalWatch> WatchFrontEndSignals();
// The command the last signal asks for (kNone when none came since the last call).
TagSignalCommand TakeSignalCommand();

}  // namespace vz
