// Rows of the built-in table whose subsystems are not built yet.
#pragma once

namespace vz {

// Registers the placeholders; call it before the subsystems' registrations,
// which replace them.
void RegisterPendingBuiltins();

}  // namespace vz
