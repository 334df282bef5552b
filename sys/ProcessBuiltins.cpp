// Exec: programs started by scripts, without a shell.
#include <algorithm>

#include "engine/TagBuiltin.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "platform/LocalPath.h"
#include "sys/Process.h"
#include "sys/SysBuiltins.h"

namespace vz {

namespace {

// Exec(command line, wait seconds, var code). -1 cannot start; 0 ended
// within the wait (code := its exit code); 2 not waited for or still
// running; 1 still running at the end of the wait and terminated because
// `code` held a non-zero value.
class TagExec final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    std::vector<std::string> argv = SplitCommandLine(TextFormArg(0));
    if (!argv.empty()) argv[0] = LocalPath(argv[0]);
    std::optional<TagChildProcess> child = TagChildProcess::Start(argv);
    if (!child) return -1;
    int32_t seconds = IntArg(1);
    if (seconds <= 0) return 2;
    // A line's stop and abort flags signal its wake event.
    TagNvCall* call = Call();
    std::optional<int32_t> code = child->Wait(WaitMs(seconds), call ? &call->wake : nullptr, [this] { return Stopped(); });
    if (code) {
      Arg(2).SetInt(*code);
      return 0;
    }
    if (IntArg(2) == 0) return 2;
    child->Terminate();
    return 1;
  }

 private:
  // Within the range of the 32-bit millisecond clock (about 23 days at most).
  static uint32_t WaitMs(int32_t seconds) { return static_cast<uint32_t>(std::min(seconds, 2'000'000)) * 1000u; }
  // The line hung up or the script is being stopped: waiting ends early.
  bool Stopped() const {
    TagNvCall* call = Call();
    return MainScript().runState.stop.load() || (call && call->abort.load());
  }
};

const TagBuiltinEntry kProcessBuiltins[] = {
    {"Exec(", Make<TagExec>},
};

}  // namespace

void RegisterProcessBuiltins() { RegisterBuiltins(kProcessBuiltins); }

}  // namespace vz
