// The signals both front ends (the window and the console) obey: SIGINT
// and SIGTERM run the Exit command, SIGHUP the reload command, each on the
// front end's own thread.
#pragma once
#include <memory>

#include "platform/SignalWatch.h"

namespace vz {

class TagWakeEvent;

enum class TagSignalCommand { kNone, kExit, kReload };

// Starts taking the signals; call at the start of main, before any other
// thread starts, and keep the result until the front end has ended.
std::unique_ptr<TagSignalWatch> WatchFrontEndSignals();
// The command the last signal asks for (kNone when none came since the last call).
TagSignalCommand TakeSignalCommand();
// Chooses the event each signal sets after its command is stored, so that a
// front end sleeping on it takes the command at once; nullptr for none.
void SignalCommandsTo(TagWakeEvent* event);

}  // namespace vz
