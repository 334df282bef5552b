// The console front end of `vuzir --headless`: runs the shell's timer and
// commands on the main thread, turns SIGINT/SIGTERM into the Exit command and
// SIGHUP into the reload command, and offers a small command prompt when
// standard input is a terminal.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/TagShellApp.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagConsoleFrontEnd : public TagFrontEnd {
 public:
  TagConsoleFrontEnd();
  // Starts the shell in workDir and runs until the Exit command; returns the
  // process exit code (-1 when another instance runs).
  int Run(const std::string& workDir);

  void ShowMessage(std::string_view caption, std::string_view text) override;
  void Post(std::function<void()> f) override;
  void ShowWindow() override;
  void OpenDocument(std::string_view path) override;

  // The prompt's commands; returns the text to print.
  std::string Command(const std::string& line);
  std::string StatusText();

 private:
  void RunPosted();

  TagShellApp shell_{this};
  std::mutex lock_;
  std::deque<std::function<void()>> posted_;
  std::atomic<bool> done_{false};
  TagWakeEvent wake_;  // signalled by posts and by the front end's signals
};

}  // namespace vz
