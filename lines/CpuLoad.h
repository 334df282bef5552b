// The process's CPU load, used to pace script loading so that hundreds of
// lines do not compile at once. GetCPUPercentage may be called from any
// thread; its meter has its own lock.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

namespace vz {

// Samples process CPU time against wall time. Between samples that are less
// than 400 ms apart it repeats the last result, so many threads asking at
// once cost one sample. The clocks are injectable for tests.
class TagCpuMeter {
 public:
  using CpuMsFn = std::function<int64_t()>;
  using TickFn = std::function<uint32_t()>;
  TagCpuMeter();
  TagCpuMeter(CpuMsFn cpuMs, TickFn tick);

  // Percent of one CPU used since the last sample (may exceed 100 with
  // several busy threads).
  int Percent();

 private:
  std::mutex lock_;
  CpuMsFn cpuMs_;
  TickFn tick_;
  uint32_t lastTick_ = 0;
  int lastPercent_ = 0;
  int64_t lastCpuMs_ = 0;
};

// The process-wide meter's reading.
int GetCPUPercentage();

// Waits for CPU headroom: up to budget * 10 tries; in each, when the load is
// below 55 percent, sleeps pauseMs and stops; otherwise sleeps 320 ms.
void WaitCpuHeadroom(int budget, int pauseMs);
// The same with the load and the sleep supplied (tests). Returns the number
// of loads taken.
int WaitCpuHeadroom(int budget, int pauseMs, const std::function<int()>& load, const std::function<void(int)>& sleep);

}  // namespace vz
