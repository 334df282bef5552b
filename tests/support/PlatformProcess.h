// Starts the platform program (`vuzir`, path VUZIR_BIN) as a child process
// with its own runtime directory and waits for conditions with generous
// upper bounds: the helpers of the tests that drive it from outside.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

extern char** environ;

namespace vz::test {

// The run logs of an installation, one after the other (at log level 1 and
// above their names hold their start times).
inline std::string RunLogs(const TempDir& dir) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    if (e.path().filename().string().rfind("msg_log", 0) == 0) all += ReadFile(e.path().string());
  }
  return all;
}

// A vuzir process with its own runtime directory.
class Platform {
 public:
  // env: extra NAME=VALUE entries for the child's environment; program: the
  // executable to start (the platform unless a test names another).
  Platform(const std::string& workDir, const std::string& runtime, std::vector<std::string> args,
           std::vector<std::string> env = {}, const char* program = VUZIR_BIN)
      : out_(workDir + "/stdout.txt"), err_(workDir + "/stderr.txt") {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    env.push_back("VUZIR_RUNTIME_DIR=" + runtime);
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("VUZIR_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
    }
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    spawned_ = posix_spawn(&pid_, program, &fa, nullptr, cargv.data(), cenv.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Platform() {
    if (running()) {
      kill(pid_, SIGKILL);
      Wait(10);
    }
  }
  bool spawned() const { return spawned_; }
  bool running() const { return spawned_ && status_ < 0; }
  void Signal(int sig) { kill(pid_, sig); }
  // Waits for the exit; returns the exit status, or -1 when it did not end.
  int Wait(int seconds) {
    Eventually([&] {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_ >= 0;
    }, seconds);
    return status_;
  }
  std::string Err() const { return ReadFile(err_); }
  std::string Out() const { return ReadFile(out_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  int status_ = -1;
};

// `vuzir --headless` installed in `dir`, its runtime directory inside it.
class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(const TempDir& dir, std::vector<std::string> env = {})
      : Platform(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()}, std::move(env)) {}
};

}  // namespace vz::test
