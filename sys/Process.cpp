#include "sys/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/Clock.h"

extern char** environ;

namespace vz {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string cur;
  bool inArg = false, quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\') {
      size_t end = std::min(line.find_first_not_of('\\', i), line.size());
      size_t n = end - i;
      bool beforeQuote = end < line.size() && line[end] == '"';
      cur.append(beforeQuote ? n / 2 : n, '\\');
      if (beforeQuote && n % 2 == 1) {
        cur += '"';
        ++end;
      }
      i = end;  // an even run leaves the quote to toggle quoting below
      inArg = true;
    } else if (c == '"') {
      bool doubled = quoted && i + 1 < line.size() && line[i + 1] == '"';
      if (doubled) cur += '"';
      else quoted = !quoted;
      i += doubled ? 2 : 1;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(std::move(cur));
      cur.clear();
      inArg = false;
      ++i;
    } else {
      cur += c;
      inArg = true;
      ++i;
    }
  }
  if (inArg) args.push_back(std::move(cur));
  return args;
}

std::optional<TagChildProcess> TagChildProcess::Start(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  std::vector<char*> ptrs;
  for (const auto& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);

  // The program gets a clean signal state: the platform blocks and handles
  // signals of its own, which a child must not inherit.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, ptrs[0], nullptr, &attr, ptrs.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return TagChildProcess(pid);
}

namespace {

int32_t ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::optional<int32_t> TagChildProcess::Wait(uint32_t ms, const std::function<bool()>& cancelled) {
  uint32_t start = TickMs();
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return ExitCode(status);
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (TickMs() - start >= ms || (cancelled && cancelled())) return std::nullopt;
    SleepMs(20);
  }
}

void TagChildProcess::Terminate() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

TagChildProcess::~TagChildProcess() {
  if (pid_ <= 0) return;
  // The thread owns the running program from here on: it only waits for
  // its end so that the system can release it.
  std::thread([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace vz
