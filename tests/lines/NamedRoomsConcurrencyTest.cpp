// Many card lines join and leave named rooms at once while their calls are
// up and the media clock mixes the rooms: no member may be lost or
// doubled, every line leaves the room it joined, and when all have left
// no room and no card conference membership remains.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SoftCardKit.h"
#include "lines/TagNameConfCtrl.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

TEST(NamedRoomsConcurrencyTest, ManyLinesJoinAndLeaveRooms) {
  constexpr int kChannels = 12, kRounds = 25, kRooms = 3;
  SoftCardUnderTest under;
  ASSERT_TRUE(under.Start("0-" + std::to_string(kChannels - 1) + " = 11\n"));
  softcard::SoftCard* card = under.card;
  std::vector<TagShCall*> calls = under.Calls(kChannels);
  // Every channel has a call up, so the clock mixes what its caller says.
  std::vector<std::shared_ptr<softcard::FarSession>> callers;
  for (int ch = 0; ch < kChannels; ++ch) {
    softcard::FarCallPlan plan;
    plan.hangupAfterMs = 600000;  // the test hangs up itself
    callers.push_back(std::make_shared<softcard::FarSession>());
    ASSERT_EQ(card->FarCall(ch, plan, callers.back()), 0);
  }

  std::atomic<int> joined{0}, leftRightRoom{0}, foundInRoom{0};
  std::vector<std::thread> threads;
  for (int ch = 0; ch < kChannels; ++ch) {
    threads.emplace_back([&, ch] {
      TagShCall& call = *calls[ch];
      call.WaitRing(1);
      for (int round = 0; round < kRounds; ++round) {
        std::string room = "room" + std::to_string((ch + round) % kRooms);
        if (NameConfCtrl().Join(call, room, (ch + round) % 4 == 0 ? 1 : 0) <= 0) continue;
        ++joined;
        std::string name;
        int32_t listen = 0;
        if (NameConfCtrl().Find(ch, &name, &listen) && name == room) ++foundInRoom;
        SleepMs(ch % 3);
        if (NameConfCtrl().Exit(call) > 0) ++leftRightRoom;
      }
      call.Hangup();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(joined.load(), kChannels * kRounds);
  EXPECT_EQ(foundInRoom.load(), kChannels * kRounds);
  EXPECT_EQ(leftRightRoom.load(), kChannels * kRounds);
  for (int r = 0; r < kRooms; ++r) EXPECT_EQ(NameConfCtrl().Members("room" + std::to_string(r), nullptr), 0);
  // No channel was left in a card conference.
  int conf = card->CreateConference();
  for (int ch = 0; ch < kChannels; ++ch) EXPECT_EQ(card->AddToConference(conf, ch, 0, 0), 0) << ch;
}

}  // namespace
}  // namespace vz::test
