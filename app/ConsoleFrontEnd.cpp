/*
 * Drives the shell from one loop that sleeps on wake_ and, on waking, takes a pending signal, runs
 * the posted functions and ticks the shell when its period is over. The prompt has its own thread,
 * which posts the commands that act on the shell, so these run on the loop's thread; the status
 * text is built directly on the prompt's thread. posted_ is shared under lock_, and Run must be
 * active for posts to be carried out.
 */
#include "app/ConsoleFrontEnd.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/Closing.h"
#include "app/FrontEndSignals.h"
#include "platform/Clock.h"

namespace vz {

namespace {

const char kHelp[] =
    "status               the status table as the grid shows it\n"
    "keys LINE DIGITS     type keys for a virtual line\n"
    "hangup LINE          hang up a line's call\n"
    "reload               reload the scripts\n"
    "exit                 shut the platform down\n"
    "help                 this text\n";

}  // namespace

TagConsoleFrontEnd::TagConsoleFrontEnd() = default;

void TagConsoleFrontEnd::ShowMessage(std::string_view caption, std::string_view text) {
  std::string t(text);
  for (char& c : t) {
    if (c == '\r') c = '\n';
  }
  // The precision is needed because a string_view need not end in a NUL.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(caption.size()), caption.data(), t.c_str());
  WriteLog(std::string(caption) + ": " + t);
}

void TagConsoleFrontEnd::Post(std::function<void()> f) {
  {
    std::lock_guard g(lock_);
    posted_.push_back(std::move(f));
  }
  // Signalled after the push, so that the woken loop finds the function in the queue.
  wake_.Signal();
}

void TagConsoleFrontEnd::ShowWindow() {
  std::fprintf(stderr, "VuZir Show: another start of the program was refused; this instance runs on.\n");
  WriteTraceLog("VuZir Show");
}

void TagConsoleFrontEnd::OpenDocument(std::string_view path) {
  WriteLog("open: " + std::string(path));
}

// Runs each function with lock_ released, so it may itself call Post; what it adds is still run in
// this pass.
void TagConsoleFrontEnd::RunPosted() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard g(lock_);
      if (posted_.empty()) return;
      f = std::move(posted_.front());
      posted_.pop_front();
    }
    f();
  }
}

std::string TagConsoleFrontEnd::StatusText() {
  TagMonitor* m = shell_.Monitor();
  TagTelDrive* d = shell_.Drive();
  std::ostringstream out;
  out << shell_.LinesText() << "\n" << shell_.CountsText() << "\n";
  if (!m || !d) return out.str() + shell_.InfoText() + "\n";
  for (int32_t i = 0; i < d->LineCount(); ++i) {
    out << m->GetText(i, 0) << " | " << m->GetText(i, 1) << " | " << m->GetText(i, 2) << " | " << m->GetText(i, 3)
        << " | " << m->GetText(i, 4);
    // The script-defined columns are left out when empty, while the first five keep their
    // separators.
    for (int c = 5; c < 8; ++c) {
      std::string t = m->GetText(i, c);
      if (!t.empty()) out << " | " << t;
    }
    out << "\n";
  }
  return out.str();
}

std::string TagConsoleFrontEnd::Command(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word.empty()) return "";
  if (word == "status") return StatusText();
  if (word == "help") return kHelp;
  if (word == "reload") {
    // Queued for the loop, so the reply is printed without waiting for the reload.
    Post([this] { shell_.ReloadCommand(); });
    return "reloading\n";
  }
  if (word == "exit" || word == "quit") {
    Post([this] { shell_.ExitCommand(); });
    return "";
  }
  int n = -1;
  if (word == "keys") {
    std::string digits;
    // Digits end at the first blank: "keys 3 12 34" types 12. A missing or non-numeric argument
    // falls through to the unknown-command reply.
    if (in >> n >> digits) {
      Post([this, n, digits] { shell_.TypeKeys(n, digits); });
      return "";
    }
  } else if (word == "hangup") {
    if (in >> n) {
      Post([this, n] { shell_.Hangup(n); });
      return "";
    }
  }
  return "unknown command; type help\n";
}

int TagConsoleFrontEnd::Run(const std::string& workDir) {
  SetShell(&shell_);
  if (int started = shell_.Start(workDir); started < 0) {
    SetShell(nullptr);
    return started == -1 ? -1 : 1;
  }
  // Without a terminal no prompt starts, and signals, posts and ticks alone drive the loop.
  if (isatty(STDIN_FILENO)) {
    std::thread([this] {
      std::string line;
      std::fputs("vuzir> ", stdout);
      std::fflush(stdout);
      while (!done_.load() && std::getline(std::cin, line)) {
        std::fputs(Command(line).c_str(), stdout);
        std::fputs("vuzir> ", stdout);
        std::fflush(stdout);
      }
    }).detach();
  }
  // The loop sleeps until a post, a signal or the next tick.
  SignalCommandsTo(&wake_);
  uint32_t lastTick = TickMs();
  while (!isCloseing.load()) {
    // Taken before the signal and the queue are looked at, so that anything arriving later counts
    // as newer than the mark given to WaitFor.
    uint64_t mark = wake_.Mark();
    TagSignalCommand command = TakeSignalCommand();
    if (command == TagSignalCommand::kReload) shell_.ReloadCommand();
    if (command == TagSignalCommand::kExit) {
      shell_.ExitCommand();
      break;
    }
    RunPosted();
    const int64_t tickMs = RunCfg().dispDelay;
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (TickMs() - lastTick >= static_cast<uint32_t>(tickMs)) {
      lastTick = TickMs();
      shell_.Tick();
    }
    // A command or tick may have begun shut-down, in which case the loop ends without another
    // sleep.
    if (!isCloseing.load()) wake_.WaitFor(mark, MsUntilPassed(lastTick, tickMs - 1));
  }
  // Once this returns, no signal touches wake_, which is a member of this object.
  SignalCommandsTo(nullptr);
  done_.store(true);
  SetShell(nullptr);
  return 0;
}

}  // namespace vz
