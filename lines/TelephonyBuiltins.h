// Registration of the telephony built-ins: line settings, calls and keys,
// playing and recording, SIP and instant messages, conferences.
#pragma once

namespace vz {

void RegisterLineSettingBuiltins();
void RegisterCallBuiltins();
void RegisterPlayBuiltins();
void RegisterSipImBuiltins();
void RegisterConferenceBuiltins();
void RegisterPcKeysBuiltins();

// All of the above.
void RegisterTelephonyBuiltins();

}  // namespace vz
