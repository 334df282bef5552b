// Calls in and out at once on one SIP span: each line's own thread places
// or answers its call while the SIP thread and the media clock serve them
// all, with sipp as the peer at both ends. Every call must follow its
// scenario, and every line must get exactly its own call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SipKit.h"
#include "SoftCardKit.h"
#include "lines/card/CardLibrary.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

// Waits (at most `seconds`) for a condition threads change.
template <class F>
bool WaitUntil(F done, int seconds) {
  for (int i = 0; i < seconds * 20 && !done(); ++i) SleepMs(50);
  return done();
}

TEST(SipConcurrencyTest, CallsInAndOutAtOnceOnOneSpan) {
  constexpr int kOut = 4, kIn = 4;  // lines 0-3 answer, lines 4-7 call out
  SoftCardUnderTest under;
  ASSERT_TRUE(under.Start("0-7 = 11, sip\n", "SipAddress = 127.0.0.1\nSipPort = 0\nSipRtpPortMin = 0\n"));
  softcard::SoftCard* card = under.card;
  ASSERT_GT(card->SipPort(), 0);
  std::vector<TagShCall*> calls = under.Calls(kIn + kOut);
  const std::string prompt = under.cardDir / "prompt.wav";
  WriteToneFile(prompt, 1000, 1.0);

  // The far end answering the outgoing calls: one sipp for all of them.
  int uasPort = FreeUdpPort();
  Sipp answering;
  ASSERT_TRUE(answering.Start({"-sf", SipScenario("uas_answer.xml"), "-p", std::to_string(uasPort), "-mp",
                               std::to_string(FreeUdpPort())},
                              under.cardDir / "uas.log", kOut));
  ASSERT_TRUE(WaitUdpBound(uasPort));

  std::atomic<int> answeredIn{0}, answeredOut{0}, rightKeys{0};
  std::vector<std::thread> lines;
  for (int ch = kIn; ch < kIn + kOut; ++ch) {
    lines.emplace_back([&, ch] {
      TagShCall& call = *calls[ch];
      Watchdog watchdog(call.abort, 90);
      if (call.OutCall("95588@127.0.0.1:" + std::to_string(uasPort)) != 0) return;
      ++answeredOut;
      std::string keys;
      if (call.GetKeys(&keys, 1, 10, '#') == 1 && keys == "1") ++rightKeys;
      // Held until every incoming call has its line, so that none of them
      // can take this channel.
      WaitUntil([&] { return answeredIn.load() == kIn; }, 15);
      call.Hangup();
    });
  }
  // The outgoing calls hold their channels before the incoming ones come.
  bool dialling = WaitUntil([&] {
    for (int ch = kIn; ch < kIn + kOut; ++ch) {
      if (card->ChannelState(ch) == kChIdle) return false;
    }
    return true;
  }, 30);
  for (int ch = 0; ch < kIn; ++ch) {
    lines.emplace_back([&, ch] {
      TagShCall& call = *calls[ch];
      Watchdog watchdog(call.abort, 90);
      call.WaitRing(1);
      if (!call.IsOnline()) return;
      ++answeredIn;
      call.Play(prompt, false, false);
      call.Hangup();
    });
  }
  // The callers: every call at once, each hung up by its line.
  Sipp calling;
  if (dialling) {
    EXPECT_TRUE(calling.Start({"-sf", SipScenario("uac_line_hangs_up.xml"),
                               "127.0.0.1:" + std::to_string(card->SipPort()), "-mp", std::to_string(FreeUdpPort()),
                               "-r", std::to_string(kIn), "-l", std::to_string(kIn)},
                              under.cardDir / "uac.log", kIn));
    EXPECT_EQ(calling.Wait(90), 0) << ReadFile(under.cardDir / "uac.log");
  }
  EXPECT_TRUE(dialling) << ReadFile(under.cardDir / "uas.log");
  if (!dialling || answeredIn.load() < kIn) {
    for (int ch = 0; ch < kIn; ++ch) calls[ch]->abort.store(true);  // lines left waiting for a call
  }
  for (auto& t : lines) t.join();
  EXPECT_EQ(answering.Wait(60), 0) << ReadFile(under.cardDir / "uas.log");
  EXPECT_EQ(answeredIn.load(), kIn);
  EXPECT_EQ(answeredOut.load(), kOut);
  EXPECT_EQ(rightKeys.load(), kOut);
}

}  // namespace
}  // namespace vz::test
