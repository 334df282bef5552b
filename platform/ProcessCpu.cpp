/*
 * Adds the process's user and kernel time from getrusage, each cut to whole milliseconds; a failed
 * call gives 0.
 */
#include "platform/ProcessCpu.h"

#include <sys/resource.h>

namespace vz {

namespace {
int64_t ToMs(const timeval& tv) { return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000; }
}  // namespace

int64_t ProcessCpuMs() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return ToMs(usage.ru_utime) + ToMs(usage.ru_stime);
}

}  // namespace vz
