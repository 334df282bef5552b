// The line drive loads the database client libraries when it starts and
// lets go of them when it ends. The data subsystem, which sits above the
// lines, installs the two steps at start-up.
#pragma once

namespace vz {

void SetDbClientHooks(void (*load)(), void (*unload)());
void LoadDbClients();
void UnloadDbClients();

}  // namespace vz
