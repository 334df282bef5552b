// The process-wide shut-down flag. The window thread sets it first thing
// when shut-down begins; every thread may read it. Display and monitor
// routines return at once while it is set, so that none of them touches an
// object that shut-down is about to destroy.
#pragma once
#include <atomic>

namespace vz {

extern std::atomic<bool> isCloseing;

}  // namespace vz
