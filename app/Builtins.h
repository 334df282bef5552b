// Registration of every built-in function of the platform.
#pragma once

namespace vz {

// Registers the factories of every subsystem's built-ins; call once at
// start-up before any script is compiled.
void RegisterAllBuiltins();

}  // namespace vz
