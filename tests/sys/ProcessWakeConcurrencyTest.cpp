// A script waiting for a program it started sleeps on its wake event: the
// program's end and a cancel from another thread must each wake it, far
// inside its own ten-minute wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/WakeEvent.h"
#include "sys/Process.h"

namespace vz::test {
namespace {

constexpr uint32_t kLongWaitMs = 600000;
constexpr auto kReactWithin = std::chrono::seconds(30);

TEST(ChildProcessWake, AWaitEndsWhenTheProgramEndsOrIsCancelled) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool cancel;                  // cancel from another thread instead of letting the program end
    std::optional<int32_t> code;  // what Wait returns
  };
  const Case cases[] = {
      {"the program ends", {"sh", "-c", "sleep 0.3; exit 7"}, false, 7},
      {"the waiter is cancelled", {"sleep", "600"}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto child = TagChildProcess::Start(c.argv);
    ASSERT_TRUE(child);
    TagWakeEvent wake;
    std::atomic<bool> cancelled{false};
    auto waited = std::async(std::launch::async, [&] { return child->Wait(kLongWaitMs, &wake, [&] { return cancelled.load(); }); });
    if (c.cancel) {
      EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
      cancelled.store(true);
      wake.Signal();
    }
    bool woke = waited.wait_for(kReactWithin) == std::future_status::ready;
    if (!woke) {  // end the wait so that the test can report
      cancelled.store(true);
      wake.Signal();
    }
    std::optional<int32_t> code = waited.get();
    ASSERT_TRUE(woke) << "the waiter did not wake";
    EXPECT_EQ(code, c.code);
    if (child->pid() > 0) child->Terminate();
  }
}

}  // namespace
}  // namespace vz::test
