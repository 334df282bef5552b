/*
 * Runs the five topic registrations in turn, as the last step of RegisterEngineBuiltins.
 */
#include "engine/builtins/CoreBuiltins.h"

namespace vz {

void RegisterCoreBuiltins() {
  RegisterConversionBuiltins();
  RegisterStringBuiltins();
  RegisterTimeBuiltins();
  RegisterEncodingBuiltins();
  RegisterRegexBuiltins();
}

}  // namespace vz
