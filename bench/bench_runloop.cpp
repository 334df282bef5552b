// The run loop on loop-heavy scripts, side by side with the same algorithms
// in Lua 5.4: prints each case's time and our time / Lua's time.
//
//   build/bin/bench_runloop [DIR]   (DIR holds NAME.nvs and NAME.lua; default bench/runloop)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Best of three runs of one script, compiled once.
double TimeScript(const std::string& file) {
  vz::TagNvCall call;
  vz::TagMemNvs::Cache().Clear();
  vz::TagTelBasic script(file, 0, &call, nullptr);
  if (script.resultCode != 0) {
    std::fprintf(stderr, "%s does not compile\n", file.c_str());
    std::exit(1);
  }
  script.runOnce = true;
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto t0 = Clock::now();
    script.Run();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

// Best of three runs of lua5.4 on a file, less the interpreter's start-up.
double TimeLua(const std::string& file) {
  auto run = [](const std::string& cmd) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      if (std::system(cmd.c_str()) != 0) return -1.0;
      best = std::min(best, Seconds(t0, Clock::now()));
    }
    return best;
  };
  double startup = run("lua5.4 -e '' >/dev/null");
  double total = run("lua5.4 " + file + " >/dev/null");
  return total < 0 || startup < 0 ? -1 : std::max(total - startup, 1e-6);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "bench/runloop";
  vz::RegisterEngineBuiltins();
  std::printf("%-12s %12s %12s %10s\n", "case", "VuZir (s)", "Lua 5.4 (s)", "ratio");
  for (const char* name : {"counting", "strings", "dictionary", "calls"}) {
    double ours = TimeScript(dir + "/" + name + ".nvs");
    double lua = TimeLua(dir + "/" + name + ".lua");
    if (lua < 0) {
      std::printf("%-12s %12.4f %12s %10s\n", name, ours, "n/a", "n/a");
    } else {
      std::printf("%-12s %12.4f %12.4f %10.2f\n", name, ours, lua, ours / lua);
    }
  }
  return 0;
}
