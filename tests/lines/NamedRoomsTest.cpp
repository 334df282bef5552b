// Named conference rooms on card lines end to end: four callers meet in a
// room (three talkers, one listener), one line records the room and plays
// an announcement into it, then they leave one by one and the last one
// closes the room. The scripts wait for each other through the room
// built-ins themselves, not through timings.
#include <algorithm>

#include "CardLinesFixture.h"

namespace vz::test {
namespace {

// Script lines that wait until the room has four members.
const std::string kWaitForAll =
    "c = GetConfNum(\"sales\", m);\nwhile (c < 4)\n{\n  Sleep(0.05);\n  c = GetConfNum(\"sales\", m);\n}\n";

// Waits until the room has four members, then until `line` has left it.
std::string WaitForAllThenFor(int line) {
  std::string in = "in = IsInConf(" + std::to_string(line) + ", r, l);\n";
  return kWaitForAll + in + "while (in == 1)\n{\n  Sleep(0.05);\n  " + in + "}\n";
}

TEST_F(CardLinesTest, NamedRoomJoinRecordPlayLeaveAndClose) {
  const double tones[] = {500, 1000, 1500, 2000};
  constexpr double kAnnouncement = 2500;
  std::shared_ptr<softcard::FarSession> far[4];
  for (int ch = 0; ch < 4; ++ch) far[ch] = Caller(ch, tones[ch], 12000);
  WriteToneFile(dir / "announce.wav", kAnnouncement, 1.5);
  const std::string start = "m = 0;\nr = \"\";\nl = 0;\nname = \"x\";\nlst = 5;\nname2 = \"x\";\nlst2 = 5;\nWaitRing(1);\n";
  RunLines({
      {0, start + "j = JoinConf(\"sales\", 0);\n"
                  + kWaitForAll +
                  "rec = RecConf(\"sales\", \"" + dir / "room.wav" + "\");\n"
                  "again = RecConf(\"sales\", \"" + dir / "room2.wav" + "\");\n"
                  "p = PlayConf(\"sales\", \"" + dir / "announce.wav" + "\", 1);\n"
                  "unknown = PlayConf(\"nosuch\", \"" + dir / "announce.wav" + "\", 0);\n"
                  "Sleep(1);\nx = ExitConf();\nSleep(30);\n"},
      {1, start + "j = JoinConf(\"sales\", 0);\n" + WaitForAllThenFor(0) + "x = ExitConf();\nSleep(30);\n"},
      {2, start + "j = JoinConf(\"sales\", 0);\n" + WaitForAllThenFor(1) + "x = ExitConf();\nSleep(30);\n"},
      {3, start + "j = JoinConf(\"sales\", 1);\n" + WaitForAllThenFor(2) +
              "n = GetConfNum(\"sales\", m);\nlisten3 = m[3];\ninside = IsInConf(3, name, lst);\n"
              "x = ExitConf();\nafter = GetConfNum(\"sales\", m);\ngone = IsInConf(3, name2, lst2);\n"
              "none = ExitConf();\nSleep(30);\n"},
  });
  for (auto& f : far) ASSERT_TRUE(f->WaitFinished(30000));

  std::vector<int> joins;
  for (int line = 0; line < 4; ++line) joins.push_back(Script(line).Int("j"));
  std::sort(joins.begin(), joins.end());
  EXPECT_EQ(joins, (std::vector<int>{1, 2, 3, 4})) << "each join returns the member count";
  LineScript& s0 = Script(0);
  EXPECT_EQ(s0.Int("rec"), 1) << "the handle names channel 0";
  EXPECT_EQ(s0.Int("again"), -2);
  EXPECT_EQ(s0.Int("p"), 1);
  EXPECT_EQ(s0.Int("unknown"), -1);
  int room = s0.Int("x");
  EXPECT_GT(room, 0);
  for (int line = 1; line < 4; ++line) EXPECT_EQ(Script(line).Int("x"), room) << line;
  LineScript& s3 = Script(3);
  EXPECT_EQ(s3.Int("n"), 1);
  EXPECT_EQ(s3.Int("listen3"), 1);
  EXPECT_EQ(s3.Int("inside"), 1);
  EXPECT_EQ(s3.Text("name"), "sales");
  EXPECT_EQ(s3.Int("lst"), 1);
  EXPECT_EQ(s3.Int("after"), 0) << "the last member closed the room";
  EXPECT_EQ(s3.Int("gone"), 0);
  EXPECT_EQ(s3.Text("name2"), "");
  EXPECT_EQ(s3.Int("lst2"), 0);
  EXPECT_EQ(s3.Int("none"), 0);
  EXPECT_EQ(Call(3).lastConfFlag, 1);
  EXPECT_EQ(Call(0).lastConfFlag, 0);

  // The room's recording holds every talker, not the listener; it ended
  // when the room closed, long before the calls did.
  std::string recording = dir / "room.wav";
  for (double hz : {500.0, 1000.0, 1500.0}) EXPECT_GT(ToneShare(recording, hz, 0.2, 2.0), 0.2) << hz;
  EXPECT_LT(ToneShare(recording, 2000), 0.03);
  EXPECT_LT(ALawSound(recording).size(), 8000u * 9);
  // The announcement reached the other members' callers, the listener's too.
  for (int ch = 1; ch < 4; ++ch) EXPECT_GE(ToneFrames(Heard(ch), kAnnouncement, 0.15), 40) << ch;
  // Members heard the other talkers; the listener heard them all and nobody heard it.
  EXPECT_GE(ToneFrames(Heard(3), 1000, 0.15), 40);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(ToneFrames(Heard(ch), 2000, 0.1), 0) << ch;
}

// A member's own recording keeps what that member says into the room, not
// what the others say; it ends when the member leaves.
TEST_F(CardLinesTest, RecordingOneMemberOfARoom) {
  std::shared_ptr<softcard::FarSession> far[2] = {Caller(0, 500, 8000), Caller(1, 1000, 8000)};
  const std::string member = dir / "member1.wav";
  const std::string waitForTwo = "c = GetConfNum(\"desk\", m);\nwhile (c < 2)\n{\n  Sleep(0.05);\n  c = GetConfNum(\"desk\", m);\n}\n";
  RunLines({
      {0, "m = 0;\nWaitRing(1);\nj = JoinConf(\"desk\", 0);\n" + waitForTwo +
              "started = RecConfCh(\"desk\", 1, \"" + member + "\");\n"
              "Sleep(2);\nrunning = RecConfCh(\"desk\", 1, \"\");\n"
              "stranger = RecConfCh(\"desk\", 4, \"" + dir / "x.wav" + "\");\n"
              "unknown = RecConfCh(\"nosuch\", 1, \"" + dir / "x.wav" + "\");\n"
              "nofile = RecConfCh(\"desk\", 0, \"\");\n"
              "bad = RecConfCh(\"desk\", 0, \"" + dir / "no/such/dir/x.wav" + "\");\n"
              "x = ExitConf();\nSleep(30);\n"},
      // Line 1 stays until line 0 has left, then leaves too: its recording ends then.
      {1, "m = 0;\nWaitRing(1);\nj = JoinConf(\"desk\", 0);\n" + waitForTwo +
              "c = GetConfNum(\"desk\", m);\nwhile (c > 1)\n{\n  Sleep(0.05);\n  c = GetConfNum(\"desk\", m);\n}\n"
              "x = ExitConf();\nSleep(30);\n"},
  });
  for (auto& f : far) ASSERT_TRUE(f->WaitFinished(30000));
  LineScript& s0 = Script(0);
  EXPECT_EQ(s0.Int("started"), 0);
  EXPECT_GE(s0.Int("running"), 1500) << "the ms since the member's recording started";
  EXPECT_EQ(s0.Int("stranger"), -1);
  EXPECT_EQ(s0.Int("unknown"), -1);
  EXPECT_EQ(s0.Int("nofile"), 0);
  EXPECT_EQ(s0.Int("bad"), -3);
  EXPECT_GT(ToneShare(member, 1000, 0.2, 1.8), 0.8);
  EXPECT_LT(ToneShare(member, 500, 0.2, 1.8), 0.05);
  // Two seconds and a little, not the eight of the calls.
  std::vector<uint8_t> sound = ALawSound(member);
  EXPECT_GE(sound.size(), 8000u * 2 - 800);
  EXPECT_LT(sound.size(), 8000u * 6);
}

// Hanging up takes a line out of its room, and the last one closes it.
TEST_F(CardLinesTest, HangupLeavesTheRoom) {
  EXPECT_EQ(NameConfCtrl().Join(Call(0), "quick", 0), 1);
  EXPECT_EQ(NameConfCtrl().Join(Call(1), "quick", 0), 2);
  Call(0).state.store(kCallConnected);
  Call(0).Hangup();
  EXPECT_EQ(NameConfCtrl().Members("quick", nullptr), 1);
  Call(1).state.store(kCallConnected);
  Call(1).Hangup();
  EXPECT_EQ(NameConfCtrl().Members("quick", nullptr), 0);
  EXPECT_EQ(Call(1).lastConfFlag, 1);
}

}  // namespace
}  // namespace vz::test
