// The line's wake event and the signal watch: a signal is never lost between
// a waiter's test and its sleep, and signals reach the watch's thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include "platform/Clock.h"
#include "platform/SignalWatch.h"
#include "platform/WakeAlarm.h"
#include "platform/WakeEvent.h"

namespace vz::test {
namespace {

TEST(WakeEvent, ASignalAfterTheMarkIsNotLost) {
  TagWakeEvent wake;
  uint64_t mark = wake.Mark();
  wake.Signal();  // between the waiter's test and its sleep
  EXPECT_TRUE(wake.WaitFor(mark, 60000));
  EXPECT_FALSE(wake.WaitFor(wake.Mark(), 0));  // a new mark has seen it
}

TEST(WakeEvent, AWaitEndsAtItsTimeWithoutASignal) {
  TagWakeEvent wake;
  uint32_t start = TickMs();
  EXPECT_FALSE(wake.WaitFor(wake.Mark(), 100));
  EXPECT_GE(TickMs() - start, 100u);
}

TEST(WakeEvent, AnotherThreadWakesAWaiterWithoutLimit) {
  TagWakeEvent wake;
  uint64_t mark = wake.Mark();
  auto waiter = std::async(std::launch::async, [&] { return wake.WaitFor(mark, -1); });
  std::thread([&] { wake.Signal(); }).join();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST(WakeFlag, SettingTheFlagSignalsClearingItDoesNot) {
  TagWakeEvent wake;
  TagWakeFlag flag(&wake);
  uint64_t mark = wake.Mark();
  flag.store(false);
  EXPECT_EQ(wake.Mark(), mark);
  flag.store(true);
  EXPECT_TRUE(flag.load());
  EXPECT_NE(wake.Mark(), mark);
  TagWakeFlag plain;  // without an event: an ordinary flag
  plain.store(true);
  EXPECT_TRUE(plain.load());
}

// The alarm signals once its tick is reached, never before, and a new tick
// replaces the old; a tick already reached signals at once.
TEST(WakeAlarm, SignalsWhenItsTickIsReachedNeverBefore) {
  TagWakeEvent wake;
  TagWakeAlarm alarm(wake);
  alarm.At(TickMs() + 600000);
  EXPECT_TRUE(alarm.Pending());
  uint64_t mark = wake.Mark();
  uint32_t tick = TickMs() + 50;
  alarm.At(tick);
  ASSERT_TRUE(wake.WaitFor(mark, 60000));
  EXPECT_GE(static_cast<int32_t>(TickMs() - tick), 0);
  EXPECT_FALSE(alarm.Pending());
  mark = wake.Mark();
  alarm.At(TickMs());
  EXPECT_NE(wake.Mark(), mark);
  EXPECT_FALSE(alarm.Pending());
}

// A cancelled alarm, and one moved to a later tick, signal nothing at the
// old tick: an alarm due after it, whose signal comes after every earlier
// one's, shows that the time has passed.
TEST(WakeAlarm, CancelledOrMovedAlarmSignalsNothingAtTheOldTick) {
  TagWakeEvent cancelledWake, movedWake, laterWake;
  TagWakeAlarm cancelled(cancelledWake), moved(movedWake), later(laterWake);
  uint64_t laterMark = laterWake.Mark();
  uint32_t now = TickMs();
  cancelled.At(now + 30);
  moved.At(now + 30);
  later.At(now + 60);
  cancelled.Cancel();
  moved.At(now + 600000);
  // Taken after the changes: a stall past the old tick before them would
  // have let the alarms signal, as they should.
  uint64_t cancelledMark = cancelledWake.Mark(), movedMark = movedWake.Mark();
  ASSERT_TRUE(laterWake.WaitFor(laterMark, 60000));
  EXPECT_EQ(cancelledWake.Mark(), cancelledMark);
  EXPECT_EQ(movedWake.Mark(), movedMark);
  EXPECT_TRUE(moved.Pending());
}

void Ignore(int) {}

TEST(SignalWatch, TakesTheSignalOnItsOwnThreadAndRestoresTheMask) {
  // Should a thread that does not block it exist, the signal must not end the process.
  std::signal(SIGUSR1, Ignore);
  std::atomic<int> taken{0};
  std::atomic<bool> otherThread{false};
  const std::thread::id self = std::this_thread::get_id();
  {
    TagSignalWatch watch({SIGUSR1}, [&](int sig) {
      otherThread.store(std::this_thread::get_id() != self);
      taken.store(sig);
    });
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    for (int i = 0; i < 3000 && taken.load() == 0; ++i) SleepMs(10);
    EXPECT_EQ(taken.load(), SIGUSR1);
    EXPECT_TRUE(otherThread.load());
  }
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGUSR1));
  std::signal(SIGUSR1, SIG_DFL);
}

}  // namespace
}  // namespace vz::test
