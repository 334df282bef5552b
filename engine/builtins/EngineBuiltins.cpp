#include "engine/builtins/EngineBuiltins.h"

#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "engine/builtins/PendingBuiltins.h"

namespace vz {

void RegisterEngineBuiltins() {
  // Placeholders first: every real registration replaces its row.
  RegisterPendingBuiltins();
  RegisterLanguageBuiltins();
  RegisterDynamicBuiltins();
  RegisterCoreBuiltins();
}

}  // namespace vz
