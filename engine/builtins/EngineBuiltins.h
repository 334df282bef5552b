// Registration of the built-ins the script engine itself provides.
#pragma once

namespace vz {

void RegisterDynamicBuiltins();
// The language, dynamic-code and core built-ins.
void RegisterEngineBuiltins();

}  // namespace vz
