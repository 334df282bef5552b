// CPU time used by the whole process so far. Any thread.
#pragma once
#include <cstdint>

namespace vz {

// User plus kernel time of all threads of the process, in milliseconds.
int64_t ProcessCpuMs();

}  // namespace vz
