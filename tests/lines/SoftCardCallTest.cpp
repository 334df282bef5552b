// Calls on soft-card channels end to end: the far-end simulator calls or
// answers, a script on the card line does the rest, and what each side
// heard is checked as audio.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "LineScriptKit.h"
#include "SoftCardKit.h"
#include "ToneKit.h"
#include "engine/Host.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/ControlServer.h"
#include "lines/softcard/Dsp.h"
#include "lines/softcard/SoftCard.h"
#include "media/G711.h"
#include "media/VocFile.h"

namespace vz::test {
namespace {

using softcard::FarAnswerPlan;
using softcard::FarCallPlan;
using softcard::FarReply;
using softcard::FarSession;

// Channels: 0 analog trunk, 1 station, 2-3 ISUP.
constexpr const char* kIndex = "0 = 0\n1 = 1\n2-3 = 11, sim\n";

// A wave file of a pure tone, 8000 Hz A-law.
void WriteTone(const std::string& path, double hz, double seconds) { WriteToneFile(path, hz, seconds, 6000); }

ToneMeasure MeasureTone(const std::string& path, double hz) { return MeasureClearTone(ALawSound(path), hz); }

// The number of 20 ms frames of a recording that are a clear tone of `hz`.
int ToneFrames(const std::string& path, double hz) { return MeasureTone(path, hz).frames; }

class SoftCardCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(cardDir / "ShConfig.ini") << "[SoftCard]\nSerialNo = 4242\nNoAnswerSeconds = 20\n";
    std::ofstream(cardDir / "ShIndex.ini") << kIndex;
    auto owned = std::make_unique<softcard::SoftCard>(false);
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    ASSERT_EQ(drive->initResult, 0);
  }
  // The line of a channel, made once: the scripts run on it keep its call.
  TagShCall& Call(int ch) {
    if (!lines[ch]) lines[ch] = drive->MakeLine(ch, ch);
    return static_cast<TagShCall&>(*lines[ch]->call);
  }

  TempDir cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::unique_ptr<TagTelLine> lines[4];
  LineScript script;
};

TEST_F(SoftCardCallTest, DriveNamesChannelsByKindAndReportsTheSerial) {
  EXPECT_EQ(drive->LineCount(), 4);
  std::string name;
  const char* names[] = {"A:0", "U:1", "E:2", "E:3"};
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_EQ(drive->LineName(ch, &name), 0);
    EXPECT_EQ(name, names[ch]);
  }
  EXPECT_EQ(drive->LineName(4, &name), -1);
  EXPECT_EQ(name, "");
  EXPECT_EQ(CardSerialNumberText(), "4242");
  EXPECT_EQ(Call(0).lineType, kLineAnalogTrunk);
  EXPECT_EQ(Call(1).lineType, kLineAnalogStation);
  EXPECT_EQ(Call(2).signalling, kSigIsup);
}

TEST_F(SoftCardCallTest, IncomingIsupCallIsAnsweredPlaysReadsKeysRecordsAndRunsTheDisconnectHandler) {
  TagShCall& call = Call(2);
  WriteTone(script.dir / "prompt.wav", 1000, 1.0);
  WriteTone(script.dir / "caller.wav", 500, 8.0);
  FarCallPlan plan;
  plan.from = "13800001111";
  plan.to = "95588";
  plan.keys = "1234";
  plan.keysAfterMs = 1500;
  plan.play = script.dir / "caller.wav";
  plan.record = script.dir / "heard.wav";
  plan.hangupAfterMs = 6000;
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(2, plan, far), 0);
  ASSERT_TRUE(script.Run("caller = \"\";\ncallee = \"\";\nkeys = \"\";\nWaitRing(1);\nGetCallerId(caller);\nGetCalleeId(callee);\n"
                         "Play(\"" + script.dir / "prompt.wav" + "\");\n"
                         "n = GetKeys(keys, 4, 10);\n"
                         "Record(\"" + script.dir / "message.wav" + "\", 2);\n"
                         "Sleep(30);\nOnDisconn();\nhandled = 1;\n",
                         call, 2));
  ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
  EXPECT_TRUE(far->Ok()) << EventList(*far);
  EXPECT_EQ(script.Text("caller"), "13800001111");
  EXPECT_EQ(script.Text("callee"), "95588");
  EXPECT_EQ(script.Int("n"), 4);
  EXPECT_EQ(script.Text("keys"), "1234");
  EXPECT_EQ(script.Int("handled"), 1);
  EXPECT_TRUE(HasEvent(*far, "ACM received")) << EventList(*far);
  EXPECT_TRUE(HasEvent(*far, "keys sent 1234"));
  EXPECT_TRUE(HasEvent(*far, "hung up"));
  // The far end heard the prompt; the line recorded the caller's tone.
  EXPECT_GE(ToneFrames(script.dir / "heard.wav", 1000), 40);
  EXPECT_GE(ToneFrames(script.dir / "message.wav", 500), 80);
  EXPECT_EQ(ToneFrames(script.dir / "message.wav", 1000), 0);
}

TEST_F(SoftCardCallTest, IncomingCallsOnAnalogTrunkAndStation) {
  for (int ch : {0, 1}) {
    SCOPED_TRACE(ch);
    TagShCall& call = Call(ch);
    FarCallPlan plan;
    plan.from = "5551234";
    plan.keys = "42";
    plan.keysAfterMs = 500;
    plan.hangupAfterMs = 2500;
    auto far = std::make_shared<FarSession>();
    ASSERT_EQ(card->FarCall(ch, plan, far), 0);
    ASSERT_TRUE(script.Run("caller = \"\";\nkeys = \"\";\nWaitRing(1);\nGetCallerId(caller);\nn = GetKeys(keys, 2, 10);\n"
                           "Sleep(30);\nOnDisconn();\nhandled = 1;\n",
                           call, ch));
    ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
    EXPECT_TRUE(far->Ok()) << EventList(*far);
    EXPECT_EQ(script.Text("caller"), "5551234");
    EXPECT_EQ(script.Text("keys"), "42");
    EXPECT_EQ(script.Int("handled"), 1);
  }
}

struct OutgoingCase {
  int channel;
  FarReply reply;
  int cause;
  int afterMs;
  int expected;       // OutCall's result
  int releaseCause;   // what reaches the script
  int dialMode = 0;   // SetDialOn
  std::string farEvent = "";  // an event the far end must have seen
  bool dialTone = true;       // an analog trunk's exchange gives dial tone
};

TEST_F(SoftCardCallTest, OutgoingCallsAnsweredBusyUnansweredAndRejected) {
  const OutgoingCase cases[] = {
      {3, FarReply::kAnswer, 0, 500, 0, 0, 0, "IAM received from 8001 to 95588"},
      {3, FarReply::kBusy, 0, 0, -6, 17},
      {3, FarReply::kNoAnswer, 0, 1000, -6, 19},
      {3, FarReply::kReject, 21, 0, -6, 21},
      {0, FarReply::kAnswer, 0, 2000, 0, 0},
      {0, FarReply::kBusy, 0, 0, -3, 0},
      {0, FarReply::kReject, 0, 0, -5, 0},
      {0, FarReply::kNoAnswer, 0, 1000, -2, 0},
      {0, FarReply::kAnswer, 0, 1000, 0, 0, 2},  // answer seen as the line's polarity reversal
      {1, FarReply::kAnswer, 0, 1500, 0, 0, 0, "fsk received type 4 '8001'"},  // a station rung with caller id
      {0, FarReply::kAnswer, 0, 0, 0, 0, 0, "dial tone heard, number sent"},
      {0, FarReply::kAnswer, 0, 0, -1, 0, 0, "no dial tone", false},
      {0, FarReply::kAnswer, 0, 0, -1, 0, 2, "no dial tone", false},
  };
  for (const OutgoingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " reply " << static_cast<int>(c.reply)
                                      << " dial tone " << c.dialTone << " mode " << c.dialMode);
    TagShCall& call = Call(c.channel);
    FarAnswerPlan plan;
    plan.reply = c.reply;
    plan.cause = c.cause;
    plan.afterMs = c.afterMs;
    plan.first = plan.last = c.channel;
    plan.dialTone = c.dialTone;
    auto far = std::make_shared<FarSession>();
    card->FarExpect(plan, far);
    ASSERT_TRUE(script.Run("SetDialOn(" + std::to_string(c.dialMode) +
                               ", 0);\nSetCallerId(\"8001\");\nr = OutCall(\"95588\");\nHangup();\n",
                           call, c.channel));
    EXPECT_EQ(script.Int("r"), c.expected);
    EXPECT_EQ(call.releaseCause, c.releaseCause);
    ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
    if (!c.farEvent.empty()) {
      EXPECT_TRUE(HasEvent(*far, c.farEvent)) << EventList(*far);
    }
  }
}

TEST_F(SoftCardCallTest, KeysEndKeysBreakOnKeyAndSilenceStop) {
  TagShCall& call = Call(2);
  EXPECT_EQ(call.state.load(), kCallIdle);
  call.Hangup();  // nothing to release: the channel stays idle
  EXPECT_EQ(call.state.load(), kCallIdle);
  EXPECT_EQ(card->ChannelState(2), 0);
  WriteTone(script.dir / "prompt.wav", 1000, 2.0);
  FarCallPlan plan;
  plan.keys = "12#345*6";
  plan.keysAfterMs = 300;
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(2, plan, far), 0);
  ASSERT_TRUE(script.Run("k1 = \"\";\nk2 = \"\";\nk3 = \"\";\nWaitRing(1);\nSleep(2);\n"
                         "SetEndKey(\"#\");\nn1 = GetKeys(k1, 4, 5);\n"
                         "SetEndKey(\"*\");\nn2 = GetKeys(k2, 9, 5);\n"
                         "p = Play(\"" + script.dir / "prompt.wav" + "\");\n"
                         "n3 = GetKeys(k3, 4, 1);\n"
                         "r = Record(\"" + script.dir / "quiet.wav" + "\", -5);\nHangup();\n",
                         call, 2));
  EXPECT_EQ(script.Int("n1"), 2);  // "#" ends the input and is dropped; 345*6 stay
  EXPECT_EQ(script.Text("k1"), "12");
  EXPECT_EQ(script.Int("n2"), 4);  // the end key "*" ends it and is kept
  EXPECT_EQ(script.Text("k2"), "345.");  // GetKeys( shows "*" as "." by default
  EXPECT_EQ(script.Int("p"), 1);   // break on key with a key buffered: not played
  EXPECT_EQ(script.Int("n3"), -1); // the time-out hands over what there is
  EXPECT_EQ(script.Text("k3"), "6");
  EXPECT_EQ(script.Int("r"), -1);  // two silent blocks stop the recording
  std::vector<uint8_t> quiet;
  int format = 0;
  ReadWaveFile(script.dir / "quiet.wav", 1 << 20, quiet, format);
  EXPECT_LT(quiet.size(), 8000u * 4);  // stopped well before the 5 s limit
}

TEST_F(SoftCardCallTest, AnalogAnswerByARingbackRecordingThatNeverPausesFailsTheColourRingCheck) {
  TagShCall& call = Call(0);
  WriteTone(script.dir / "music.wav", 700, 20.0);
  FarAnswerPlan plan;
  plan.afterMs = 1000;
  plan.play = script.dir / "music.wav";
  auto far = std::make_shared<FarSession>();
  card->FarExpect(plan, far);
  ASSERT_TRUE(script.Run("r = OutCall(\"95588\");\n", call, 0));
  EXPECT_EQ(script.Int("r"), -4);
  EXPECT_EQ(call.state.load(), kCallReleased);
  EXPECT_TRUE(far->WaitFinished(10000)) << EventList(*far);
}

TEST_F(SoftCardCallTest, AnsweredIsupCallReportsTheCalledPartyFree) {
  TagShCall& call = Call(3);
  FarAnswerPlan plan;
  plan.afterMs = 300;
  auto far = std::make_shared<FarSession>();
  card->FarExpect(plan, far);
  ASSERT_TRUE(script.Run("callee = \"\";\nrr = 0;\nr = Dial(\"123\");\nc = 0;\nwhile (c == 0 || c == 2)\n{\n"
                         "  c = CheckDial();\n  if (c == 2)\n  {\n    rr = GetCalleeId(callee);\n  }\n  Sleep(0.1);\n}\n"
                         "Hangup();\n",
                         call, 3));
  EXPECT_EQ(script.Int("r"), 0);
  EXPECT_EQ(script.Int("c"), 1);
  EXPECT_EQ(call.backwardIndicators[0], 0x16);
  EXPECT_EQ(script.Int("rr"), -1);  // alerting, called party free
}

TEST_F(SoftCardCallTest, FskMessagesArriveIntactBothWays) {
  TagShCall& call = Call(2);
  FarCallPlan plan;
  plan.from = "1";
  plan.to = "2";
  plan.fsk = "HELLO 123";
  plan.fskType = 5;
  plan.keysAfterMs = 500;
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(2, plan, far), 0);
  ASSERT_TRUE(script.Run("text = \"\";\nWaitRing(1);\nt = 0;\nn = RecvFskMsg(t, text, 10);\n"
                         "m = SendFskMsg(7, \"ACK 42\", 0);\nSleep(1);\nHangup();\n",
                         call, 2));
  EXPECT_EQ(script.Int("n"), 9);
  EXPECT_EQ(script.Int("t"), 5);
  EXPECT_EQ(script.Text("text"), "HELLO 123");
  EXPECT_EQ(script.Int("m"), 9);  // type, length, 6 bytes, check
  ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
  EXPECT_TRUE(HasEvent(*far, "fsk received type 7 'ACK 42'")) << EventList(*far);
}

// A station's caller flashes the hook (the plan comes from the far-end
// tool's own options): GetHookState reports one flash as 2.
TEST_F(SoftCardCallTest, StationCallerFlashesTheHook) {
  TagShCall& call = Call(1);
  softcard::FarCommand command;
  ASSERT_EQ(softcard::ParseFarCommand({"call", "1", "--flash-after", "0.5", "--hangup-after", "3"}, &command), "");
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(command.line, command.call, far), 0);
  ASSERT_TRUE(script.Run("WaitRing(1);\nh = GetHookState();\nfirst = h;\nt = 0;\n"
                         "while (h < 2 && t < 50)\n{\n  Sleep(0.1);\n  h = GetHookState();\n  t = t + 1;\n}\n"
                         "Sleep(30);\nOnDisconn();\nhandled = 1;\n",
                         call, 1));
  ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
  EXPECT_TRUE(far->Ok()) << EventList(*far);
  EXPECT_EQ(script.Int("first"), 1);  // off hook, no flash yet
  EXPECT_EQ(script.Int("h"), 2);
  EXPECT_TRUE(HasEvent(*far, "hook flash")) << EventList(*far);
  EXPECT_EQ(script.Int("handled"), 1);
}

struct VolumeCase {
  int percent, kind;
  double factor;  // the level relative to volume 100
  double promptHz;
};

// The volume reaches the audio both ways: each case plays a prompt of its
// own frequency (heard by the far end) and records the caller's tone.
TEST_F(SoftCardCallTest, VolumeScalesWhatTheFarEndHearsAndWhatTheLineRecords) {
  const VolumeCase cases[] = {
      {100, 0, 1.0, 1000},
      {0, 1, 1.0, 1250},     // the play volume leaves the card's gains alone
      {0, 0, 0.501, 750},    // -6 dB
      {150, 2, 1.413, 1500}, // +3 dB
  };
  TagShCall& call = Call(2);
  WriteTone(script.dir / "caller.wav", 500, 20.0);
  FarCallPlan plan;
  plan.play = script.dir / "caller.wav";
  plan.record = script.dir / "heard.wav";
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(2, plan, far), 0);
  std::string text = "WaitRing(1);\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const VolumeCase& c = cases[i];
    std::string prompt = script.dir / ("prompt" + std::to_string(i) + ".wav");
    WriteTone(prompt, c.promptHz, 0.6);
    text += "SetVolume(" + std::to_string(c.percent) + ", " + std::to_string(c.kind) + ");\nPlay(\"" + prompt +
            "\");\nRecord(\"" + script.dir / ("rec" + std::to_string(i) + ".wav") + "\", 1);\n";
  }
  ASSERT_TRUE(script.Run(text + "Hangup();\n", call, 2));
  ASSERT_TRUE(far->WaitFinished(10000)) << EventList(*far);
  ToneMeasure playBase = MeasureTone(script.dir / "heard.wav", cases[0].promptHz);
  ToneMeasure recordBase = MeasureTone(script.dir / "rec0.wav", 500);
  ASSERT_GE(playBase.frames, 20);
  ASSERT_GE(recordBase.frames, 30);
  for (size_t i = 1; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "volume " << cases[i].percent << " kind " << cases[i].kind);
    ToneMeasure played = MeasureTone(script.dir / "heard.wav", cases[i].promptHz);
    ToneMeasure recorded = MeasureTone(script.dir / ("rec" + std::to_string(i) + ".wav"), 500);
    ASSERT_GE(played.frames, 20);
    ASSERT_GE(recorded.frames, 30);
    EXPECT_NEAR(played.rms / playBase.rms, cases[i].factor, 0.06);
    EXPECT_NEAR(recorded.rms / recordBase.rms, cases[i].factor, 0.06);
  }
}

// A gain that takes a loud sample past the 16-bit range holds it at the top
// instead of wrapping it round to the other sign.
TEST(SoftCardGainTest, ScalingSaturates) {
  const int16_t in[] = {1000, -1000, 20000, -20000, 32000};
  uint8_t alaw[std::size(in)];
  softcard::ToALaw(in, alaw, static_cast<int>(std::size(in)));
  softcard::ScaleALaw(alaw, static_cast<int>(std::size(in)), softcard::GainFactor(6));
  int16_t out[std::size(in)];
  softcard::ToLinear(alaw, out, static_cast<int>(std::size(in)));
  const int expected[] = {2000, -2000, 32767, -32768, 32767};
  for (size_t i = 0; i < std::size(in); ++i) {
    SCOPED_TRACE(in[i]);
    // A-law keeps about 4 significant bits: compare within its step.
    EXPECT_NEAR(out[i], expected[i], std::abs(expected[i]) / 16 + 8);
  }
}

class MessageShell : public TagShell {
 public:
  void ShowMessage(std::string_view caption, std::string_view text) override {
    captions.emplace_back(caption);
    texts.emplace_back(text);
  }
  std::vector<std::string> captions, texts;
};

TEST(SoftCardStartTest, ACardThatDoesNotStartShowsTheMessageAndMakesNoLines) {
  MessageShell shell;
  SetShell(&shell);
  TempDir empty;
  TagShDrive drive(std::make_unique<softcard::SoftCard>(false), empty.Path() + "/");
  SetShell(nullptr);
  EXPECT_EQ(drive.initResult, -1);
  EXPECT_EQ(drive.LineCount(), 0);
  ASSERT_EQ(shell.texts.size(), 1u);
  EXPECT_EQ(shell.captions[0], "墨川系统");
  EXPECT_EQ(shell.texts[0], "初始化语音卡不成功, 返回值: -1 \ncannot open " + empty.Path() + "/ShConfig.ini");
}

}  // namespace
}  // namespace vz::test
