#include "lines/CpuLoad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace vz {
namespace {

// A meter on hand-driven clocks.
struct FakeClocks {
  uint32_t tick = 1000;
  int64_t cpu = 0;
  TagCpuMeter Meter() {
    return TagCpuMeter([this] { return cpu; }, [this] { return tick; });
  }
};

TEST(TagCpuMeter, SamplesOnlyAfterMoreThan399Ms) {
  struct Step {
    uint32_t advanceMs;
    int64_t cpuMs;
    int percent;
  } steps[] = {
      {399, 300, 0},   // too early: the last result (none yet)
      {1, 300, 75},    // 400 ms of wall time, 300 ms of CPU
      {200, 900, 75},  // too early again: repeated
      {300, 900, 120}, // 500 ms, 600 ms of CPU on two busy threads
      {1000, 900, 0},  // idle
  };
  FakeClocks clocks;
  TagCpuMeter meter(clocks.Meter());
  for (const auto& s : steps) {
    clocks.tick += s.advanceMs;
    clocks.cpu = s.cpuMs;
    EXPECT_EQ(meter.Percent(), s.percent) << "at tick " << clocks.tick;
  }
}

TEST(TagCpuMeter, TickWrapIsAShortInterval) {
  FakeClocks clocks;
  clocks.tick = 0xFFFFFF00u;
  TagCpuMeter meter(clocks.Meter());
  clocks.tick = 0x100;  // 512 ms later
  clocks.cpu = 256;
  EXPECT_EQ(meter.Percent(), 50);
}

TEST(WaitCpuHeadroom, TriesAndSleeps) {
  struct Case {
    const char* name;
    int budget;
    std::vector<int> loads;  // the last repeats
    int tries;
    std::vector<int> sleeps;
  } cases[] = {
      {"idle at once", 40, {10}, 1, {75}},
      {"busy twice then idle", 40, {90, 55, 54}, 3, {320, 320, 75}},
      {"always busy", 1, {100}, 10, std::vector<int>(10, 320)},
      {"no budget", 0, {10}, 0, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    size_t next = 0;
    std::vector<int> sleeps;
    int tries = WaitCpuHeadroom(
        tc.budget, 75, [&] { return tc.loads[std::min(next++, tc.loads.size() - 1)]; },
        [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(tries, tc.tries);
    EXPECT_EQ(sleeps, tc.sleeps);
  }
}

TEST(GetCPUPercentage, SeesABusyThread) {
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    volatile uint64_t x = 0;
    while (!stop.load(std::memory_order_relaxed)) x = x + 1;
  });
  int seen = 0;
  uint32_t start = TickMs();
  while (seen < 10 && TickMs() - start < 30000) {
    SleepMs(100);
    seen = GetCPUPercentage();
  }
  stop = true;
  busy.join();
  EXPECT_GE(seen, 10);
}

}  // namespace
}  // namespace vz
