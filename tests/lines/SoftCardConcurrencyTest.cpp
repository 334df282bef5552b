// Many soft-card lines at once: each line's own thread answers calls that
// the far end places while the media clock serves every channel. No call
// may be lost, and every line must read exactly its own keys.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "SoftCardKit.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

using softcard::FarCallPlan;
using softcard::FarSession;

TEST(SoftCardConcurrencyTest, ParallelCallsKeepTheirOwnKeys) {
  constexpr int kChannels = 12, kCallsPerLine = 3;
  SoftCardUnderTest under;
  ASSERT_TRUE(under.Start("0-" + std::to_string(kChannels - 1) + " = 11\n"));
  softcard::SoftCard* card = under.card;
  std::vector<TagShCall*> calls = under.Calls(kChannels);

  std::atomic<int> rightKeys{0};
  std::vector<std::thread> lineThreads;
  for (int ch = 0; ch < kChannels; ++ch) {
    lineThreads.emplace_back([&, ch] {
      TagShCall& call = *calls[ch];
      for (int n = 0; n < kCallsPerLine; ++n) {
        call.state.store(kCallIdle);
        call.WaitRing(1);
        std::string keys;
        if (call.GetKeys(&keys, 3, 20, '#') == 3 && keys == std::to_string(100 + ch)) ++rightKeys;
        while (call.IsOnline()) SleepMs(20);
      }
    });
  }
  std::vector<std::thread> callers;
  std::atomic<int> completed{0};
  for (int ch = 0; ch < kChannels; ++ch) {
    callers.emplace_back([&, ch] {
      for (int n = 0; n < kCallsPerLine; ++n) {
        FarCallPlan plan;
        plan.from = std::to_string(ch);
        plan.keys = std::to_string(100 + ch);
        plan.keysAfterMs = 200;
        plan.hangupAfterMs = 1200;
        auto far = std::make_shared<FarSession>();
        // The line may still be releasing the previous call: try again.
        for (int tries = 0; tries < 200 && card->FarCall(ch, plan, far) == -2; ++tries) {
          SleepMs(50);
          far = std::make_shared<FarSession>();
        }
        if (far->WaitFinished(30000) && far->Ok()) ++completed;
      }
    });
  }
  for (auto& t : callers) t.join();
  for (auto& t : lineThreads) t.join();
  EXPECT_EQ(completed.load(), kChannels * kCallsPerLine);
  EXPECT_EQ(rightKeys.load(), kChannels * kCallsPerLine);
}

}  // namespace
}  // namespace vz::test
