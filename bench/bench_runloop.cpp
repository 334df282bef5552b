// The run loop on loop-heavy scripts, side by side with the same algorithms
// in Lua 5.4: prints each case's time and our time / Lua's time.
//
//   build/bin/bench_runloop [DIR]   (DIR holds NAME.nvs and NAME.lua; default bench/runloop)
//
// Every NAME.nvs of DIR with a NAME.lua beside it is one case. Times are CPU
// seconds (ours: this thread's; Lua's: the child process's), best of five,
// so that other work on a shared machine does not decide the ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"

extern char** environ;

namespace {

constexpr int kRuns = 5;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// Best of kRuns runs of one script, compiled once.
double TimeScript(const std::string& file) {
  vz::TagNvCall call;
  vz::TagMemNvs::Cache().Clear();
  vz::TagTelBasic script(file, 0, &call, nullptr);
  if (script.resultCode != 0) {
    std::fprintf(stderr, "%s does not compile\n", file.c_str());
    std::exit(1);
  }
  script.settings.runOnce = true;
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    double t0 = ThreadCpuSeconds();
    script.Run();
    best = std::min(best, ThreadCpuSeconds() - t0);
  }
  return best;
}

// CPU seconds (user + system) of one lua5.4 run with these arguments; -1
// when it cannot be started or fails.
double LuaCpuSeconds(std::vector<std::string> args) {
  args.insert(args.begin(), "lua5.4");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "lua5.4", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double BestLua(const std::vector<std::string>& args) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    double t = LuaCpuSeconds(args);
    if (t < 0) return -1;
    best = std::min(best, t);
  }
  return best;
}

// Lua's time for a file, less the interpreter's start-up.
double TimeLua(const std::string& file) {
  double startup = BestLua({"-e", ""});
  double total = BestLua({file});
  return total < 0 || startup < 0 ? -1 : std::max(total - startup, 1e-6);
}

std::vector<std::string> CaseNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const auto& path = entry.path();
    if (path.extension() == ".nvs") names.push_back(path.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: bench_runloop [DIR]\n"
               "  Runs every NAME.nvs of DIR (default bench/runloop) and, when NAME.lua\n"
               "  lies beside it, the same case in lua5.4; prints CPU seconds, best of %d.\n",
               kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "bench/runloop";
  if (argc > 1 && (dir == "--help" || dir == "-h")) {
    PrintUsage(stdout);
    return 0;
  }
  std::error_code error;
  if (argc > 2 || !std::filesystem::is_directory(dir, error)) {
    std::fprintf(stderr, "bench_runloop: %s is not a folder of cases\n", argc > 2 ? argv[2] : dir.c_str());
    PrintUsage(stderr);
    return 2;
  }
  vz::RegisterEngineBuiltins();
  std::printf("%-14s %12s %12s %10s\n", "case", "VuZir (s)", "Lua 5.4 (s)", "ratio");
  for (const std::string& name : CaseNames(dir)) {
    double ours = TimeScript(dir + "/" + name + ".nvs");
    std::string lua = dir + "/" + name + ".lua";
    double theirs = std::filesystem::exists(lua) ? TimeLua(lua) : -1;
    if (theirs < 0) {
      std::printf("%-14s %12.4f %12s %10s\n", name.c_str(), ours, "n/a", "n/a");
    } else {
      std::printf("%-14s %12.4f %12.4f %10.2f\n", name.c_str(), ours, theirs, ours / theirs);
    }
    std::fflush(stdout);
  }
  return 0;
}
