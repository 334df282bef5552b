// The log sink that is installed for the whole life of the process, so that
// WriteRawLog works from the first line of start-up, before the run-log
// writer exists and after it is gone. Run-log entries go to the attached
// writer (the TagWriteLog owned by the main window) and are dropped while
// none is attached; raw lines go to the writer or, without one, straight to
// RawLog.txt. Attaching and detaching wait for log calls in progress, so
// the writer may be destroyed right after it was detached.
//
// Start-up: InstallLogRouter() first; AttachRunLog(writer) after creating
// the writer; AttachRunLog(nullptr) before destroying it. Any thread may log.
#pragma once
#include "engine/Host.h"

namespace vz {

// Installs the router as the engine's log sink (idempotent).
void InstallLogRouter();
// Sends run-log entries to log from now on; nullptr detaches.
void AttachRunLog(TagLogSink* log);

}  // namespace vz
