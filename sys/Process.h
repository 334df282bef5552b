// Programs that scripts start (Exec). A started program is owned by the
// TagChildProcess of the line thread that started it; one that keeps
// running after the script stops waiting is reaped by a background thread,
// so no zombie is left behind.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

class TagWakeEvent;

// Splits a command line into arguments the way Windows programs read their
// command line: blanks separate, double quotes group (a doubled quote inside
// quotes is one quote), and backslashes are literal except before a quote:
// 2n backslashes + quote give n backslashes and toggle quoting, 2n+1 give n
// backslashes and a literal quote. Nothing else is expanded.
std::vector<std::string> SplitCommandLine(std::string_view line);

class TagChildProcess {
 public:
  // Starts argv[0] (searched in PATH) with default signal handling and an
  // empty signal mask; open descriptors without close-on-exec are inherited.
  // nullopt when it cannot be started.
  static std::optional<TagChildProcess> Start(const std::vector<std::string>& argv);
  TagChildProcess(TagChildProcess&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  TagChildProcess& operator=(TagChildProcess&&) = delete;
  // A program still running is left running and reaped in the background.
  ~TagChildProcess();

  // Waits up to `ms` milliseconds, or until `cancelled` holds, sleeping on
  // `wake`: the program's end signals it, and whatever makes `cancelled`
  // true must signal it too. Without an event, `cancelled` is looked at
  // every 20 ms. The exit code when the program ended (128 + the signal
  // number when a signal ended it).
  std::optional<int32_t> Wait(uint32_t ms, TagWakeEvent* wake, const std::function<bool()>& cancelled);
  // Kills the program and reaps it.
  void Terminate();
  pid_t pid() const { return pid_; }

 private:
  explicit TagChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

}  // namespace vz
