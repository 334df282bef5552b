// Clocks and thread identity shared by every subsystem.
#pragma once
#include <cstdint>

namespace vz {

// Milliseconds of a monotonic clock, wrapped to 32 bits like a tick counter:
// differences of two readings are valid across the wrap.
uint32_t TickMs();

// The kernel's id of the calling thread (printed "0x%x" in logs).
uint32_t ThreadId();

// Sleeps the calling thread for the given number of milliseconds.
void SleepMs(int ms);

}  // namespace vz
