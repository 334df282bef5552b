// Sleep in a script without a line sleeps on the script's own wake event:
// the run flags that end it must wake it, and without them it ends at its
// time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "platform/Clock.h"
#include "tests/engine/BuiltinKit.h"

namespace vz::test {
namespace {

// Far below the Sleep's own length: a Sleep that misses its flag shows.
constexpr auto kReactWithin = std::chrono::seconds(20);

TEST(LinelessSleep, EndsWhenARunFlagIsSet) {
  struct Case {
    const char* flag;
    std::function<void(TagTelBasic&)> set;
  };
  const Case cases[] = {
      {"stop", [](TagTelBasic& s) { s.Stop(); }},
      {"leave", [](TagTelBasic& s) { s.runState.leave.store(true); }},
      {"quit", [](TagTelBasic& s) { s.RequestQuit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    BuiltinKit kit;
    ASSERT_EQ(kit.script.settings.call, nullptr);
    auto sleeping = std::async(std::launch::async, [&] { return kit.Run("Sleep(", {kit.Int(60)}); });
    // Still asleep a while later: it waits rather than returning early.
    EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    c.set(kit.script);
    EXPECT_EQ(sleeping.wait_for(kReactWithin), std::future_status::ready);
    EXPECT_EQ(sleeping.get(), 0);
  }
}

TEST(LinelessSleep, EndsAtItsTimeWithoutAFlag) {
  BuiltinKit kit;
  uint32_t start = TickMs();
  auto sleeping = std::async(std::launch::async, [&] { return kit.Run("Sleep(", {kit.Float(0.3)}); });
  ASSERT_EQ(sleeping.wait_for(kReactWithin), std::future_status::ready);
  EXPECT_GE(TickMs() - start, 300u);
}

}  // namespace
}  // namespace vz::test
