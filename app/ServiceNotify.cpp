#include "app/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <string>

namespace vz {

namespace {

bool WatchdogRequested() {
  // The environment does not change while the process runs: ask once.
  static const bool requested = [] {
    uint64_t usec = 0;
    return sd_watchdog_enabled(0, &usec) > 0;
  }();
  return requested;
}

}  // namespace

void NotifyReady(std::string_view status) {
  std::string text = "READY=1\nSTATUS=";
  for (char c : status) text += c == '\n' ? ' ' : c;
  sd_notify(0, text.c_str());
}

void NotifyWatchdog() {
  if (WatchdogRequested()) sd_notify(0, "WATCHDOG=1");
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace vz
