// Compiles arbitrary text as a script file and runs what compiles, once
// through its flow: no script may crash the run loops (the calm stretch,
// the calm rounds, calls, loops, handlers) or the operators, and every
// script must end once it is asked to quit, as a line's script must when
// the platform closes. A watchdog asks after a short while; a script that
// does not end then shows up as a libFuzzer time-out.
//
// Each script runs twice: once as a line runs it, where the run loop takes
// its calm shortcuts, and once stepped statement by statement, as it runs
// while the shell shows each statement. The shortcuts must not change what
// a script does: both runs must end with the same result and the same
// variables. Scripts that name the clock, timers or random numbers are not
// compared: a slower run may well see another time. A difference counts only
// when a second stepped run agrees with the first, and not when the
// watchdog ended a run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/Host.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "fuzz/ScriptFuzzing.h"

namespace {

fuzzing::SilentShell g_calmShell(false);
fuzzing::SilentShell g_steppedShell(true);

// Asks the script to quit and leave once `after` has passed, unless its run
// ended first.
class Watchdog {
 public:
  Watchdog(vz::TagTelBasic& script, std::chrono::milliseconds after)
      : thread_([this, &script, after] {
          std::unique_lock lock(lock_);
          if (changed_.wait_for(lock, after, [this] { return ended_; })) return;
          fired_.store(true);
          script.RequestQuit();
          script.Stop();
          script.runState.leave.store(true);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(lock_);
      ended_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Whether it asked the script to end.
  bool Fired() const { return fired_.load(); }

 private:
  std::atomic<bool> fired_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread thread_;
};

void DescribeVariables(vz::TagTelBasic& flow, std::string& out) {
  out += flow.Program().flowName + ":\n";
  for (const auto& rows : {flow.ConstRows(), flow.VarRows()}) {
    for (const vz::TagVarRow& v : rows) {
      if (!v.name->empty()) out += *v.name + "=" + v.var->ToText(true) + "\n";
    }
  }
}

// Compiles f.nvs and runs it once with the shell that steps it or not; what
// the run left (its result, how it ended, the variables of the script and
// its functions), or nothing when it did not compile or the watchdog ended
// it.
std::optional<std::string> RunOnce(fuzzing::SilentShell& shell) {
  vz::SetShell(&shell);
  vz::TagMemNvs::Cache().Clear();
  vz::TagNvCall call;
  vz::TagTelBasic script("f.nvs", 0, &call, nullptr);
  if (script.resultCode != 0) return std::nullopt;
  script.settings.runOnce = true;
  int32_t result;
  {
    Watchdog watchdog(script, std::chrono::milliseconds(200));
    result = script.Run();
    if (watchdog.Fired()) return std::nullopt;
  }
  std::string out = vz::Format("result=%d exit=%d faulted=%d\n", result, script.runState.exitCode.load(),
                               script.runState.faulted.load() ? 1 : 0);
  DescribeVariables(script, out);
  for (const auto& f : script.Functions()) DescribeVariables(*f, out);
  return out;
}

bool NamesTheClock(std::string_view text) {
  for (std::string_view word : {"Tick", "Time", "Date", "Rand"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::WriteScriptFile(data, size);
  std::optional<std::string> calm = RunOnce(g_calmShell);
  if (!calm || NamesTheClock({reinterpret_cast<const char*>(data), size})) return 0;
  std::optional<std::string> stepped = RunOnce(g_steppedShell);
  if (!stepped || *stepped == *calm || RunOnce(g_steppedShell) != stepped) return 0;
  std::fprintf(stderr, "the calm run and the stepped run differ\n-- calm:\n%s\n-- stepped:\n%s\n", calm->c_str(),
               stepped->c_str());
  std::abort();
}
