// Compiles arbitrary text as a script file and runs what compiles, once
// through its flow: no script may crash the run loops (the calm stretch,
// the calm rounds, calls, loops, handlers) or the operators, and every
// script must end once it is asked to quit, as a line's script must when
// the platform closes. A watchdog asks after a short while; a script that
// does not end then shows up as a libFuzzer time-out.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/Host.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"

namespace {

class SilentShell : public vz::TagShell {
 public:
  void ShowMessage(std::string_view, std::string_view) override {}
};

SilentShell g_shell;

void Setup() {
  char dir[] = "/tmp/vzfuzzrunXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  vz::RegisterEngineBuiltins();
  vz::SetShell(&g_shell);
}

// Asks the script to quit and leave once `after` has passed, unless its run
// ended first.
class Watchdog {
 public:
  Watchdog(vz::TagTelBasic& script, std::chrono::milliseconds after)
      : thread_([this, &script, after] {
          std::unique_lock lock(lock_);
          if (changed_.wait_for(lock, after, [this] { return ended_; })) return;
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

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (std::FILE* f = std::fopen("f.nvs", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vz::TagMemNvs::Cache().Clear();
  vz::TagNvCall call;
  vz::TagTelBasic script("f.nvs", 0, &call, nullptr);
  if (script.resultCode != 0) return 0;
  script.settings.runOnce = true;
  Watchdog watchdog(script, std::chrono::milliseconds(200));
  script.Run();
  return 0;
}
