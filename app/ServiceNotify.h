// What the platform tells systemd when it runs as vuzir.service (Type=notify):
// READY=1 once every line's script is loaded, WATCHDOG=1 from the timer
// tick, STOPPING=1 when shut-down begins. Outside systemd ($NOTIFY_SOCKET
// unset) every call does nothing. Callable from any thread.
#pragma once
#include <string_view>

namespace vz {

// READY=1 with a one-line status text that `systemctl status` shows.
void NotifyReady(std::string_view status);
// WATCHDOG=1, only when systemd asked for a watchdog ($WATCHDOG_USEC).
void NotifyWatchdog();
void NotifyStopping();

}  // namespace vz
