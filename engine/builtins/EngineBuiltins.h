// Registration of the built-ins the script engine itself provides.
#pragma once

namespace vz {

void RegisterDynamicBuiltins();
// Placeholders for rows of later subsystems, then the language, dynamic-code
// and core built-ins.
void RegisterEngineBuiltins();

}  // namespace vz
