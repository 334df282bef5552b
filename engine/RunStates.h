// Named values of a script's run: the handler states of a main script and
// the special results that callers test for.
#pragma once
#include <cstdint>

namespace vz {

// TagTelBasic::handlerState.
enum TagHandlerState : int32_t {
  kHandlerNone = 0,
  // The system-quit handler runs: quit and reload requests do not re-enter it,
  // and a hang-up does not divert it to the disconnect handler.
  kHandlerSysQuit = 7,
};

// TagTelBasic::resultCode: the script compiled, or the line could not be set
// up or the script has errors.
inline constexpr int32_t kScriptCompiled = 0;
inline constexpr int32_t kScriptFailed = -2;

// The result of RunLine and RunNvs when the statement or the file does not compile.
inline constexpr int32_t kResultNotCompiled = -999;

}  // namespace vz
