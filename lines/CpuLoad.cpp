#include "lines/CpuLoad.h"

#include "platform/Clock.h"
#include "platform/ProcessCpu.h"

namespace vz {

namespace {
constexpr uint32_t kSampleMs = 399;   // a new sample only after more than this
constexpr int kHeadroomPercent = 55;  // below this a load may go on
constexpr int kBusySleepMs = 320;
}  // namespace

TagCpuMeter::TagCpuMeter() : TagCpuMeter(ProcessCpuMs, TickMs) {}

TagCpuMeter::TagCpuMeter(CpuMsFn cpuMs, TickFn tick) : cpuMs_(std::move(cpuMs)), tick_(std::move(tick)) {
  // Start from now, so the first reading covers a real interval rather than
  // the whole time since boot.
  lastTick_ = tick_();
  lastCpuMs_ = cpuMs_();
}

int TagCpuMeter::Percent() {
  std::lock_guard<std::mutex> guard(lock_);
  uint32_t now = tick_();
  uint32_t wall = now - lastTick_;  // valid across the 32-bit wrap
  if (wall > kSampleMs) {
    int64_t cpu = cpuMs_();
    lastPercent_ = static_cast<int>((cpu - lastCpuMs_) * 100 / wall);
    lastCpuMs_ = cpu;
    lastTick_ = now;
  }
  return lastPercent_;
}

int GetCPUPercentage() {
  static TagCpuMeter meter;
  return meter.Percent();
}

int WaitCpuHeadroom(int budget, int pauseMs, const std::function<int()>& load, const std::function<void(int)>& sleep) {
  int tries = 0;
  for (int i = 0; i < budget * 10; ++i) {
    ++tries;
    if (load() < kHeadroomPercent) {
      sleep(pauseMs);
      break;
    }
    sleep(kBusySleepMs);
  }
  return tries;
}

void WaitCpuHeadroom(int budget, int pauseMs) { WaitCpuHeadroom(budget, pauseMs, GetCPUPercentage, SleepMs); }

}  // namespace vz
