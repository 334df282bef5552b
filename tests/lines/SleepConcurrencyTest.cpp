// Sleep(0) on a connected line returns when another thread releases the call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "lines/LineScriptKit.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

TEST(SleepBuiltin, ZeroReturnsWhenTheFarEndHangsUp) {
  LineScript s;
  TagNvCall call;
  call.lineType = kLineDigital;
  auto run = std::async(std::launch::async, [&] { return s.Run("WaitRing(1);\nSleep(0);\nafter = 1;\n", call); });
  // Wait (at most 10 s) until the script has answered, then release the call.
  for (int i = 0; i < 1000 && call.state.load() != kCallConnected; ++i) SleepMs(10);
  ASSERT_EQ(call.state.load(), kCallConnected);
  SleepMs(100);
  EXPECT_NE(run.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);  // still sleeping
  call.state.store(kCallReleased);
  if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    s.script->Stop();
    ADD_FAILURE() << "Sleep(0) did not return after the release";
  }
  EXPECT_TRUE(run.get());
}

}  // namespace
}  // namespace vz::test
