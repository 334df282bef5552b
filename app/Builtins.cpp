#include "app/Builtins.h"

#include <mutex>

#include "engine/builtins/EngineBuiltins.h"

namespace vz {

void RegisterAllBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEngineBuiltins();
  });
}

}  // namespace vz
