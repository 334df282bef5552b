#include "lines/CpuLoad.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "platform/ProcessCpu.h"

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

// The meter's arithmetic is checked on fake clocks above; here the real
// process clock must count a thread's work. The thread works until its own
// clock shows 300 ms, however long a loaded machine makes that take, so the
// check does not depend on how much of the CPU the test gets.
TEST(ProcessCpuMs, CountsABusyThread) {
  int64_t before = ProcessCpuMs();
  std::thread busy([] {
    volatile uint64_t x = 0;
    timespec own{};
    do {
      for (int i = 0; i < 100000; ++i) x = x + 1;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    } while (own.tv_sec * 1000 + own.tv_nsec / 1000000 < 300);
  });
  busy.join();
  EXPECT_GE(ProcessCpuMs() - before, 250);
}

}  // namespace
}  // namespace vz
