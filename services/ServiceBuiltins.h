// Registration of the inter-line service built-ins (message queues, shared
// memory, ACD lists, inter-line calls, system information and the line
// display); called once at start-up before any script is compiled.
#pragma once

namespace vz {

void RegisterMsgBuiltins();
void RegisterShareMemBuiltins();
void RegisterAcdBuiltins();
void RegisterInterLineBuiltins();
void RegisterSysInfoBuiltins();

// All of the above.
void RegisterServiceBuiltins();

}  // namespace vz
