/*
 * Registers language built-ins like Sleep, then dynamic ones like Eval, then core ones.
 */
#include "engine/builtins/EngineBuiltins.h"

#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"

namespace vz {

void RegisterEngineBuiltins() {
  RegisterLanguageBuiltins();
  RegisterDynamicBuiltins();
  RegisterCoreBuiltins();
}

}  // namespace vz
