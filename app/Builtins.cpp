/*
 * Runs the registration routines of the subsystems in one fixed sequence behind a process-wide
 * once flag, so repeated or concurrent calls register nothing twice and return after the first has
 * finished.
 */
#include "app/Builtins.h"

#include <mutex>

#include "data/DataSets.h"
#include "engine/builtins/EngineBuiltins.h"
#include "fax/FaxBuiltins.h"
#include "lines/TelephonyBuiltins.h"
#include "media/MediaBuiltins.h"
#include "net/NetBuiltins.h"
#include "media/speech/SpeechBuiltins.h"
#include "services/ServiceBuiltins.h"
#include "services/SysFacts.h"
#include "sys/SysBuiltins.h"

namespace vz {

void RegisterAllBuiltins() {
  static std::once_flag once;
  // If a registration throws, call_once leaves the flag unset, and the next call runs the whole
  // list again from its first entry.
  std::call_once(once, [] {
    RegisterEngineBuiltins();
    RegisterServiceBuiltins();
    RegisterTelephonyBuiltins();
    RegisterVoiceBuiltins();
    RegisterNumberBuiltins();
    InstallPcPlayer();
    RegisterSpeechBuiltins();
    RegisterTextFileBuiltins();
    RegisterFileBuiltins();
    RegisterProcessBuiltins();
    RegisterDllBuiltins();
    // Databases: the Db built-ins and the DbErrInfo system fact.
    RegisterDataBuiltins();
    SetDbErrInfoReader(DbErrInfoOf);
    // Sockets, HTTP and template pages.
    RegisterNetBuiltins();
    // Text to fax.
    RegisterFaxBuiltins();
  });
}

}  // namespace vz
