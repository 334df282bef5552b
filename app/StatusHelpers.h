// The status helpers: what line threads, the load threads and the window
// call to show a line's status, script, keys, running statement and
// script-defined texts. They work on the process's status table pMonitor
// and do nothing while there is none or once shut-down has begun
// (isCloseing). Callable from any thread.
//
// The shell creates the table, stores it in pMonitor before any line
// thread starts, and clears pMonitor before destroying the table, after the
// line threads have stopped.
#pragma once
#include <atomic>
#include <string_view>

#include "app/TagMonitor.h"

namespace vz {

extern std::atomic<TagMonitor*> pMonitor;

// Helpers that return a value give -1 for a negative line number and 0
// otherwise.

// Shows a status text in column 2 (in English mode translated first);
// a status word also sets the status code and colours.
int SetLineStatus(int line, std::string_view text);
// Shows the script file being loaded or run (column 1).
int SetLineScript(int line, std::string_view text);
// Shows a script-defined text in user column index (column index + 5);
// a column outside the row is ignored. Used by DispInfo.
int SetLineInfo(int line, int index, std::string_view text);
// Colours of the user columns (used by SetDispColor); see
// TagMonitor::SetUserColors.
int SetLineUserColors(int line, int font, int background);
// Shows received keys (column 3) as the line's key display mode says: not
// at all (0), as at most 20 stars (2), or as they are. The mode is held in
// the table per line (TagMonitor::SetKeyDisplayMode); the line's script
// instance sets it when it starts and when SetDispKeys runs.
int ShowLineKeys(int line, std::string_view keys);
// Called before every statement a line runs: shows the statement's source
// (IS_DISP_SENTE 1) or its comment after "//" (IS_DISP_SENTE 2) in column
// 4 and tells the debugger, when one listens, which statement runs.
void ShowRunLine(int line, std::string_view source, int position);

}  // namespace vz
