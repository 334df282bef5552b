// Waits for named events sleep until the runtime directory gains a file:
// a new event file, another thread's cancel or the time-out ends them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/Clock.h"
#include "platform/NamedEvent.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

// Far below the waits' own limits: a wait that misses its wake shows.
constexpr auto kReactWithin = std::chrono::seconds(20);

TEST(NamedEventWatch, SleepsUntilAnEventFileAppears) {
  TempDir dir;
  TagNamedEvent quit(dir.Path(), "VuZir Quit");
  TagNamedEventWatch watch(dir.Path());
  auto waiting = std::async(std::launch::async, [&] { watch.WaitForChange(120000); });
  // Nothing changed yet: still asleep (a wait that polled would have returned).
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(quit.Set());
  EXPECT_EQ(waiting.wait_for(kReactWithin), std::future_status::ready);
}

TEST(NamedEventWatch, CancelWakesAWaitWithoutLimitAndEndsLaterWaits) {
  TempDir dir;
  TagNamedEventWatch watch(dir.Path());
  auto waiting = std::async(std::launch::async, [&] { watch.WaitForChange(-1); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  watch.Cancel();
  ASSERT_EQ(waiting.wait_for(kReactWithin), std::future_status::ready);
  EXPECT_TRUE(watch.Cancelled());
  auto again = std::async(std::launch::async, [&] { watch.WaitForChange(-1); });
  EXPECT_EQ(again.wait_for(kReactWithin), std::future_status::ready);
}

TEST(NamedEventWatch, EventWaitEndsWhenSetOrAtItsTime) {
  TempDir dir;
  TagNamedEvent show(dir.Path(), "VuZir Show");
  uint32_t start = TickMs();
  EXPECT_FALSE(show.Wait(300));
  EXPECT_GE(TickMs() - start, 300u);
  auto waiting = std::async(std::launch::async, [&] { return show.Wait(120000); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(show.Set());
  ASSERT_EQ(waiting.wait_for(kReactWithin), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace vz::test
