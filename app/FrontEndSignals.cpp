#include "app/FrontEndSignals.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include "platform/WakeEvent.h"

namespace vz {

namespace {
std::atomic<int> g_signal{0};
// Held while the event is chosen or signalled, so that a front end that
// clears it is never signalled after.
std::mutex g_eventLock;
TagWakeEvent* g_event = nullptr;
}  // namespace

std::unique_ptr<TagSignalWatch> WatchFrontEndSignals() {
  return std::make_unique<TagSignalWatch>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP}, [](int sig) {
    g_signal.store(sig);
    std::lock_guard g(g_eventLock);
    if (g_event) g_event->Signal();
  });
}

void SignalCommandsTo(TagWakeEvent* event) {
  std::lock_guard g(g_eventLock);
  g_event = event;
}

TagSignalCommand TakeSignalCommand() {
  int sig = g_signal.exchange(0);
  if (sig == 0) return TagSignalCommand::kNone;
  return sig == SIGHUP ? TagSignalCommand::kReload : TagSignalCommand::kExit;
}

}  // namespace vz
