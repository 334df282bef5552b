#include "sys/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/Clock.h"
#include "platform/WakeEvent.h"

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

// How often a waiter looks at the program and its cancel when nothing
// signals it of them.
constexpr int64_t kLookMs = 20;

int32_t ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Signals a wake event when a program ends: a thread of its own sleeps on
// the program's pidfd (which names that process, never a later one with
// the same pid) and on a stop event for when the waiter gives up first.
class ExitWatch {
 public:
  // The system call directly: Debian 12's C library declares pidfd_open
  // without C linkage for C++.
  ExitWatch(pid_t pid, TagWakeEvent& wake)
      : pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), stop_(eventfd(0, EFD_CLOEXEC)) {
    if (pidfd_ >= 0 && stop_ >= 0) thread_ = std::thread([this, &wake] { Watch(wake); });
  }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  ~ExitWatch() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
      thread_.join();
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (stop_ >= 0) ::close(stop_);
  }
  // How long the waiter may sleep between its own looks at the program:
  // without a watching thread (no pidfd) it looks every 20 ms.
  int64_t PollMs() const { return thread_.joinable() ? -1 : kLookMs; }

 private:
  void Watch(TagWakeEvent& wake) {
    pollfd fds[2] = {{pidfd_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[0].revents != 0) wake.Signal();
  }

  int pidfd_, stop_;
  std::thread thread_;
};

}  // namespace

std::optional<int32_t> TagChildProcess::Wait(uint32_t ms, TagWakeEvent* event, const std::function<bool()>& cancelled) {
  const uint32_t start = TickMs();
  TagWakeEvent own;
  TagWakeEvent& wake = event ? *event : own;
  ExitWatch watch(pid_, wake);
  const int64_t lookMs = event ? watch.PollMs() : kLookMs;
  for (;;) {
    uint64_t mark = wake.Mark();
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return ExitCode(status);
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (TickMs() - start >= ms || (cancelled && cancelled())) return std::nullopt;
    wake.WaitFor(mark, ShorterWait(MsUntilPassed(start, int64_t{ms} - 1), lookMs));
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
