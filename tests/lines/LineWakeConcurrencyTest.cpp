// A waiting line sleeps on its wake event: whatever it waits for must wake
// it. Each case starts a script that waits far longer than the test allows
// and checks that it reacts to one event within generous bounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "LineScriptKit.h"
#include "SoftCardKit.h"
#include "ToneKit.h"
#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

// Far longer than any bound below: a waiter that misses its event shows.
constexpr auto kReactWithin = std::chrono::seconds(15);

// A virtual line that counts its connection checks, so a test knows when a
// Sleep has looked at the call for the first time (and is now waiting).
class CountingCall : public TestCall {
 public:
  CountingCall() : TestCall(kLineVirtual) {}
  int32_t IsOnline() override {
    int32_t r = TestCall::IsOnline();
    checks.fetch_add(1);
    return r;
  }
  std::atomic<int> checks{0};
};

// Runs a script on its own thread; the destructor makes sure it ends.
class RunningScript {
 public:
  RunningScript(const std::string& source, TagNvCall& call, int lineNo = 0) : call_(call) {
    run_ = std::async(std::launch::async, [this, source, lineNo] { return script.Run(source, call_, lineNo); });
  }
  ~RunningScript() {
    if (!Ended(std::chrono::seconds(0)) && script.script) {
      script.script->runState.leave.store(true);
      call_.abort.store(true);
    }
    run_.wait();
  }
  bool Ended(std::chrono::milliseconds within) { return run_.wait_for(within) == std::future_status::ready; }

  LineScript script;

 private:
  TagNvCall& call_;
  std::future<bool> run_;
};

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1500 && !done(); ++i) SleepMs(10);
  return done();
}

TEST(LineWake, SleepEndsOnEachEventItWaitsFor) {
  struct Case {
    const char* event;
    std::function<void(TagNvCall&, TagTelBasic&)> happen;
    int32_t after;  // whether the statement after Sleep runs
  };
  const Case cases[] = {
      {"the far end hangs up", [](TagNvCall& c, TagTelBasic&) { c.state.store(kCallReleased); }, 1},
      {"the line drive aborts the operation", [](TagNvCall& c, TagTelBasic&) { c.abort.store(true); }, 1},
      {"stop", [](TagNvCall&, TagTelBasic& s) { s.Stop(); }, 1},
      {"quit without a quit handler", [](TagNvCall&, TagTelBasic& s) { s.RequestQuit(); }, 0},
      {"leave", [](TagNvCall&, TagTelBasic& s) { s.runState.leave.store(true); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    CountingCall call;
    RunningScript run("after = 0;\nWaitRing(1);\nSleep(600);\nafter = 1;\n", call);
    ASSERT_TRUE(WaitUntil([&] { return call.checks.load() > 0; })) << "Sleep never looked at the call";
    EXPECT_FALSE(run.Ended(std::chrono::milliseconds(50)));
    c.happen(call, *run.script.script);
    ASSERT_TRUE(run.Ended(kReactWithin)) << "the sleeping line did not react";
    EXPECT_EQ(run.script.Int("after"), c.after);
  }
}

TEST(LineWake, SleepAndKeyWaitsEndWhenTheirTimeIsUp) {
  struct Case {
    const char* wait;
    int64_t atLeastMs;
    int32_t result;
  };
  const Case cases[] = {
      {"r = Sleep(0.3);\n", 300, 0},
      {"r = PcGetKeys(k, 4, 1);\n", 1000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    CountingCall call;
    RunningScript run(std::string("WaitRing(1);\nk = \"\";\na = 0;\nb = 0;\nGetTick(a);\n") + c.wait + "GetTick(b);\n", call);
    ASSERT_TRUE(run.Ended(kReactWithin));
    EXPECT_EQ(run.script.Int("r"), c.result);
    EXPECT_GE(static_cast<uint32_t>(run.script.Int("b") - run.script.Int("a")), c.atLeastMs);
  }
}

// The operator's keys for a virtual line, typed as the status display
// types them: the keys are stored, then the line is woken.
class TypingShell : public TagShell {
 public:
  std::string PeekKeys(int) override {
    std::lock_guard g(lock_);
    return keys_;
  }
  std::string TakeKeys(int, int n) override {
    std::lock_guard g(lock_);
    std::string taken = keys_.substr(0, n < 0 ? keys_.size() : static_cast<size_t>(n));
    keys_.erase(0, taken.size());
    return taken;
  }
  void SetKeys(int, std::string_view keys) override {
    std::lock_guard g(lock_);
    keys_ = keys;
  }
  void Type(TagNvCall& call, std::string_view keys) {
    {
      std::lock_guard g(lock_);
      keys_ += keys;
    }
    call.wake.Signal();
  }

 private:
  std::mutex lock_;
  std::string keys_;
};

TEST(LineWake, TypedKeysWakeAKeyWait) {
  TypingShell shell;
  SetShell(&shell);
  CountingCall call;
  {
    RunningScript run("WaitRing(1);\nk = \"\";\nn = PcGetKeys(k, 5, 600);\n", call);
    ASSERT_TRUE(WaitUntil([&] { return call.checks.load() > 0; }));
    shell.Type(call, "12");
    EXPECT_FALSE(run.Ended(std::chrono::milliseconds(50)));  // no end key yet
    shell.Type(call, "3#");
    EXPECT_TRUE(run.Ended(kReactWithin)) << "the key wait did not react to the end key";
    EXPECT_EQ(run.script.Int("n"), 4);
    EXPECT_EQ(run.script.Text("k"), "123");
  }
  SetShell(nullptr);
}

// Card lines: the card wakes the line when the far end rings, sends keys or
// hangs up. Channels: 0 analog trunk, 1 station, 2 ISUP.
class CardLineWake : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(cardDir / "ShConfig.ini") << "[SoftCard]\nSerialNo = 4242\nNoAnswerSeconds = 20\n";
    std::ofstream(cardDir / "ShIndex.ini") << "0 = 0\n1 = 1\n2 = 11, sim\n";
    auto owned = std::make_unique<softcard::SoftCard>(false);
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    ASSERT_EQ(drive->initResult, 0);
  }
  TagNvCall& Call(int ch) {
    if (!lines[ch]) lines[ch] = drive->MakeLine(ch, ch);
    return *lines[ch]->call;
  }

  TempDir cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::unique_ptr<TagTelLine> lines[3];
};

TEST_F(CardLineWake, AWaitingLineAnswersReadsKeysAndSeesTheHangUp) {
  for (int ch : {0, 1, 2}) {
    SCOPED_TRACE(ch);
    TagNvCall& call = Call(ch);
    // Every wait below is far longer than the call: only the card's events end them.
    RunningScript run("keys = \"\";\nWaitRing(1);\nn = GetKeys(keys, 2, 600);\nSleep(600);\nafter = 1;\n", call, ch);
    SleepMs(200);  // most likely inside WaitRing by now; either way it must answer
    softcard::FarCallPlan plan;
    plan.from = "5551234";
    plan.keys = "42";
    plan.keysAfterMs = 300;
    plan.hangupAfterMs = 1500;
    auto far = std::make_shared<softcard::FarSession>();
    ASSERT_EQ(card->FarCall(ch, plan, far), 0);
    ASSERT_TRUE(run.Ended(kReactWithin)) << "the card line did not react to the far end";
    EXPECT_EQ(run.script.Text("keys"), "42");
    EXPECT_EQ(run.script.Int("after"), 1);
  }
}


// A card line waiting in an operation sleeps until the card reports what it
// waits for: each statement below only ends through the card's event (the
// far end stays on the line far longer than the test allows).
TEST_F(CardLineWake, CardOperationsEndOnTheCardsEvent) {
  TempDir files;
  WriteToneFile(files / "prompt.wav", 1000, 1.0);
  struct Case {
    const char* event;
    std::string statement;
    int32_t result;
    std::string fsk;  // what the far end sends as an FSK message
  };
  const Case cases[] = {
      {"the play ends", "r = Play(\"" + files / "prompt.wav" + "\");", 1, ""},
      {"the recording reaches its limit", "r = Record(\"" + files / "limit.wav" + "\", 1);", 1, ""},
      {"two silent blocks stop the recording", "r = Record(\"" + files / "quiet.wav" + "\", -60);", -1, ""},
      {"the keys are sent", "r = SetKeys(\"123\");", 0, ""},
      {"the FSK message is sent", "r = SendFskMsg(7, \"ACK\", 0);", 6, ""},
      {"an FSK message arrives", "t = 0;\ntext = \"\";\nr = RecvFskMsg(t, text, 60);", 5, "HELLO"},
      // The play handle names the playing line's channel (2) plus one.
      {"the room's play ends",
       "JoinConf(\"hall\", 0);\nr = PlayConf(\"hall\", \"" + files / "prompt.wav" + "\", 1);\nExitConf();", 3, ""},
  };
  TagNvCall& call = Call(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    softcard::FarCallPlan plan;
    plan.fsk = c.fsk;
    plan.fskType = 5;
    plan.keysAfterMs = 300;
    plan.hangupAfterMs = 120000;
    auto far = std::make_shared<softcard::FarSession>();
    ASSERT_EQ(card->FarCall(2, plan, far), 0);
    {
      RunningScript run("r = -99;\nWaitRing(1);\n" + c.statement + "\ndone = 1;\n", call, 2);
      ASSERT_TRUE(run.Ended(kReactWithin)) << "the line did not wake when " << c.event;
      EXPECT_EQ(run.script.Int("done"), 1);
      EXPECT_EQ(run.script.Int("r"), c.result);
    }
    call.Hangup();
    ASSERT_TRUE(far->WaitFinished(15000)) << EventList(*far);
  }
}

// A dialling line sleeps until the far end answers: as the card's call
// state on an ISUP channel, as a polarity reversal on an analog trunk.
TEST_F(CardLineWake, DiallingEndsWhenTheFarEndAnswers) {
  struct Case {
    int channel;
    int dialMode;
  };
  // Channel 0 in mode 0 hears the far end's voice, then checks its sound
  // for the pause of a pick-up while the card records it: that check wakes
  // as the recording grows, and fails only after 14.9 s without a pause.
  for (const Case& c : {Case{2, 0}, Case{0, 2}, Case{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " mode " << c.dialMode);
    softcard::FarAnswerPlan plan;
    plan.afterMs = 1000;
    plan.first = plan.last = c.channel;
    auto far = std::make_shared<softcard::FarSession>();
    card->FarExpect(plan, far);
    TagNvCall& call = Call(c.channel);
    {
      RunningScript run("SetDialOn(" + std::to_string(c.dialMode) + ", 0);\nr = OutCall(\"95588\");\nHangup();\n", call,
                        c.channel);
      ASSERT_TRUE(run.Ended(kReactWithin)) << "the dialling line did not see the answer";
      EXPECT_EQ(run.script.Int("r"), 0);
    }
    ASSERT_TRUE(far->WaitFinished(15000)) << EventList(*far);
  }
}

// A line paused by the debugger sleeps until the debugger steps, lets it
// go on, or the line is stopped. Its variables are read only while it is
// parked, as the debugger reads them.
TEST(LineWake, APausedLineWakesForTheDebugger) {
  CountingCall call;
  RunningScript run("WaitRing(1);\nSleep(0.1);\nx = 0;\nwhile (1)\n{\n  x++;\n}\n", call);
  ASSERT_TRUE(WaitUntil([&] { return call.checks.load() > 0; }));
  TagTelBasic& s = *run.script.script;
  auto parked = [&] { return s.ReadWhilePaused([] {}); };
  auto x = [&] {
    int32_t value = -1;
    s.ReadWhilePaused([&] { value = run.script.Int("x"); });
    return value;
  };
  s.SetPause(true);
  ASSERT_TRUE(WaitUntil(parked)) << "the line did not pause";
  int32_t at = s.CurrentPosition();
  s.StepOnce();
  ASSERT_TRUE(WaitUntil([&] { return parked() && s.CurrentPosition() != at; })) << "a step did not wake the line";
  int32_t before = x();
  s.SetPause(false);
  ASSERT_TRUE(WaitUntil([&] { return !parked(); })) << "a continue did not wake the line";
  s.SetPause(true);
  ASSERT_TRUE(WaitUntil(parked));
  EXPECT_GT(x(), before);
  s.runState.leave.store(true);
  EXPECT_TRUE(run.Ended(kReactWithin)) << "leave did not wake the paused line";
}

}  // namespace
}  // namespace vz::test
