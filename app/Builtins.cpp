#include "app/Builtins.h"

#include <mutex>

#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "engine/builtins/PendingBuiltins.h"
#include "lines/TelephonyBuiltins.h"
#include "media/MediaBuiltins.h"

namespace vz {

void RegisterAllBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Placeholders first: each subsystem's registration replaces its rows.
    RegisterPendingBuiltins();
    RegisterLanguageBuiltins();
    RegisterCoreBuiltins();
    RegisterTelephonyBuiltins();
    RegisterVoiceBuiltins();
    RegisterNumberBuiltins();
    InstallPcPlayer();
  });
}

}  // namespace vz
