#include "app/FrontEndSignals.h"

#include <atomic>
#include <csignal>

namespace vz {

namespace {
std::atomic<int> g_signal{0};
}  // namespace

std::unique_ptr<TagSignalWatch> WatchFrontEndSignals() {
  return std::make_unique<TagSignalWatch>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP},
                                          [](int sig) { g_signal.store(sig); });
}

TagSignalCommand TakeSignalCommand() {
  int sig = g_signal.exchange(0);
  if (sig == 0) return TagSignalCommand::kNone;
  return sig == SIGHUP ? TagSignalCommand::kReload : TagSignalCommand::kExit;
}

}  // namespace vz
