// Links and card conferences end to end: far-end callers on card lines say
// a tone each, a script links the lines, and what every caller heard is
// checked for the others' tones.
#include "CardLinesFixture.h"

namespace vz::test {
namespace {

// A tone is present when it is a good part of what was heard, absent when
// it is hardly there; two or three tones mixed share the energy.
constexpr double kPresent = 0.2, kAbsent = 0.03;

// A caller records from the call's start on the card's clock. The scripts
// answer once their line sees the call, link 1 s later and unlink 2 or 3 s
// after that; the callers hang up 9 s after the answer. How long a line
// takes to start and answer is not fixed (a second or more on a loaded
// machine or under ThreadSanitizer), so the windows below count from the
// moment the link is heard in each recording, not from the call's start.
// The card's clock never runs ahead of the lines' (after a stall it drops
// frames), so the unlink is heard no later than the lines' Sleep says.
struct Window {
  double from, to;  // seconds after the link is first heard
};
constexpr Window kLinked{0.3, 1.5}, kAfterUnlink{3.5, 5.5};          // linked for 2 s
constexpr Window kLinkedLonger{0.5, 2.5}, kAfterLonger{4.5, 6.5};   // linked for 3 s
constexpr int kHangupMs = 9000;

// When the caller on a channel first hears the tone it hears once linked;
// fails the test when it never does or hangs up too soon to judge.
double LinkHeard(const std::string& recording, double hz, const Window& last) {
  double at = ToneStart(recording, hz, kPresent);
  EXPECT_GE(at, 0) << recording << " never hears " << hz << " Hz";
  EXPECT_GT(SoundSeconds(recording), at + last.to) << recording << " ends before the window after the unlink";
  return at;
}

double Share(const std::string& recording, double hz, double linkAt, const Window& w) {
  return ToneShare(recording, hz, linkAt + w.from, linkAt + w.to);
}

class LinkModes : public CardLinesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CardLinesTest::SetUp();
    ShCardSettings().confEnabled.store(GetParam());
  }
};

TEST_P(LinkModes, LinkedCallersHearEachOtherUntilUnlinked) {
  auto a = Caller(0, 500, kHangupMs), b = Caller(1, 1000, kHangupMs);
  RunLines({{0, "lines = 0;\nlisten = 0;\nmodes = 0;\nl2 = 0;\nf2 = 0;\nm2 = 0;\nWaitRing(1);\nSleep(1);\nr = LinkTo(1, 0);\nn = GetLinkList(lines, listen, modes);\nl0 = lines[0];\nl1 = lines[1];\nf1 = listen[1];\n"
                "Sleep(2);\nu = UnlinkTo(1, 0);\nk = GetLinkList(l2, f2, m2);\nSleep(30);\n"},
            {1, "WaitRing(1);\nSleep(30);\n"}});
  ASSERT_TRUE(a->WaitFinished(20000) && b->WaitFinished(20000));
  LineScript& s = Script(0);
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("n"), 2);
  EXPECT_EQ(s.Int("l0"), 0);
  EXPECT_EQ(s.Int("l1"), 1);
  EXPECT_EQ(s.Int("f1"), 0);
  EXPECT_EQ(s.Int("u"), 0);
  EXPECT_EQ(s.Int("k"), 0);
  double at0 = LinkHeard(Heard(0), 1000, kAfterUnlink), at1 = LinkHeard(Heard(1), 500, kAfterUnlink);
  EXPECT_GT(Share(Heard(0), 1000, at0, kLinked), 0.5);
  EXPECT_GT(Share(Heard(1), 500, at1, kLinked), 0.5);
  EXPECT_LT(ToneShare(Heard(0), 500), kAbsent) << "a caller does not hear itself";
  EXPECT_LT(Share(Heard(0), 1000, at0, kAfterUnlink), kAbsent) << "unlinking stops it";
  EXPECT_LT(Share(Heard(1), 500, at1, kAfterUnlink), kAbsent);
}

// A listener hears the line but is not heard, whether conferences are on
// or off (listening always uses a conference), and unlinking it ends that.
TEST_P(LinkModes, ListenToIsOneWay) {
  auto a = Caller(0, 500, kHangupMs), b = Caller(1, 1000, kHangupMs);
  RunLines({{0, "lines = 0;\nlisten = 0;\nmodes = 0;\nWaitRing(1);\nSleep(1);\nr = ListenTo(1, 0);\nn = GetLinkList(lines, listen, modes);\nf1 = listen[1];\n"
                "Sleep(2);\nu = UnlinkTo(1, 0);\nSleep(30);\n"},
            {1, "WaitRing(1);\nSleep(30);\n"}});
  ASSERT_TRUE(a->WaitFinished(20000) && b->WaitFinished(20000));
  LineScript& s = Script(0);
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("n"), 2);
  EXPECT_EQ(s.Int("f1"), 1);
  EXPECT_EQ(s.Int("u"), 0);
  double at1 = LinkHeard(Heard(1), 500, kAfterUnlink);
  EXPECT_GT(Share(Heard(1), 500, at1, kLinked), 0.5);
  EXPECT_LT(ToneShare(Heard(0), 1000), kAbsent) << "the listener is heard by nobody";
  EXPECT_LT(Share(Heard(1), 500, at1, kAfterUnlink), kAbsent);
}

INSTANTIATE_TEST_SUITE_P(Conferences, LinkModes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(CardLinesTest, ThreePartyConferenceWithAListener) {
  const double tones[] = {500, 1000, 1500, 2000};
  std::shared_ptr<softcard::FarSession> far[4];
  for (int ch = 0; ch < 4; ++ch) far[ch] = Caller(ch, tones[ch], kHangupMs);
  RunLines({{0, "lines = 0;\nlisten = 0;\nmodes = 0;\nWaitRing(1);\nSleep(1);\na = LinkTo(1, 0);\nb = LinkTo(2, 0);\nc = ListenTo(3, 0);\n"
                "n = GetLinkList(lines, listen, modes);\nSleep(3);\nu = UnlinkTo(2, 0);\nSleep(30);\n"},
            {1, "WaitRing(1);\nSleep(30);\n"},
            {2, "WaitRing(1);\nSleep(30);\n"},
            {3, "WaitRing(1);\nSleep(30);\n"}});
  for (auto& f : far) ASSERT_TRUE(f->WaitFinished(20000));
  LineScript& s = Script(0);
  EXPECT_EQ(s.Int("a"), 0);
  EXPECT_EQ(s.Int("b"), 0);
  EXPECT_EQ(s.Int("c"), 0);
  EXPECT_EQ(s.Int("n"), 4);
  EXPECT_EQ(s.Int("u"), 0);
  struct Heard {
    int caller;
    double hz;
    bool present;
  };
  // Each caller's window counts from when it first hears a talker that is
  // in from the start: line 0's tone, or line 1's for line 0 itself.
  const double firstHeard[] = {1000, 500, 500, 500};
  double linkAt[4];
  for (int ch = 0; ch < 4; ++ch) linkAt[ch] = LinkHeard(this->Heard(ch), firstHeard[ch], kAfterLonger);
  // While all are in: talkers 0, 1 and 2 hear the other talkers; the
  // listener 3 hears all talkers; nobody hears itself or the listener.
  const Heard during[] = {
      {0, 1000, true}, {0, 1500, true}, {0, 500, false},  {0, 2000, false},
      {1, 500, true},  {1, 1500, true}, {1, 1000, false}, {1, 2000, false},
      {2, 500, true},  {2, 1000, true}, {2, 1500, false}, {2, 2000, false},
      {3, 500, true},  {3, 1000, true}, {3, 1500, true},  {3, 2000, false},
  };
  for (const Heard& h : during) {
    double share = Share(this->Heard(h.caller), h.hz, linkAt[h.caller], kLinkedLonger);
    if (h.present) {
      EXPECT_GT(share, kPresent) << "caller " << h.caller << " should hear " << h.hz;
    } else {
      EXPECT_LT(share, kAbsent) << "caller " << h.caller << " should not hear " << h.hz;
    }
  }
  // Line 2 has left: it hears nobody and nobody hears it; the rest go on.
  const Heard after[] = {{2, 500, false}, {2, 1000, false}, {0, 1500, false}, {3, 1500, false},
                         {0, 1000, true}, {3, 500, true}};
  for (const Heard& h : after) {
    double share = Share(this->Heard(h.caller), h.hz, linkAt[h.caller], kAfterLonger);
    if (h.present) {
      EXPECT_GT(share, kPresent) << "after: caller " << h.caller << " should hear " << h.hz;
    } else {
      EXPECT_LT(share, kAbsent) << "after: caller " << h.caller << " should not hear " << h.hz;
    }
  }
}

std::vector<int32_t> Members(TagShCall& call) {
  std::vector<int32_t> lines, listen, modes;
  call.GetLinkList(&lines, &listen, &modes);
  return lines;
}

TEST_F(CardLinesTest, LinkResultsAndMembership) {
  using V = std::vector<int32_t>;
  struct Step {
    const char* what;
    int32_t result, actual;
  };
  const Step steps[] = {
      {"own line", -1, Call(0).LinkTo(0, 0)},
      {"negative line", -1, Call(0).LinkTo(-1, 0)},
      {"virtual line", -200, Call(0).LinkTo(kVirtualLine, 0)},
      {"no such line", -200, Call(0).ListenTo(50, 0)},
      {"link", 0, Call(0).LinkTo(1, 7)},
      {"link the same line again: its number", 1, Call(0).LinkTo(1, 7)},
      {"listen", 0, Call(0).ListenTo(2, 0)},
      {"line 3 links line 4", 0, Call(3).LinkTo(4, 0)},
      {"line 0 takes line 4 out of line 3's conference", 0, Call(0).LinkTo(4, 0)},
      {"line 3 unlinks line 4, now in another conference", -2, Call(3).UnlinkTo(4, 0)},
      {"unlink a line that is not linked", -1, Call(0).UnlinkTo(5, 0)},
      {"unlink a negative line", -1, Call(0).UnlinkTo(-1, 0)},
  };
  for (const Step& s : steps) EXPECT_EQ(s.actual, s.result) << s.what;
  EXPECT_EQ(card->AddToConference(card->CreateConference(), 1, 0, 0), -2)
      << "linking line 1 again left it in line 0's conference";
  EXPECT_EQ(Members(Call(0)), (V{0, 1, 2, 4}));
  std::vector<int32_t> lines, listen, modes;
  EXPECT_EQ(Call(0).GetLinkList(&lines, &listen, &modes), 4);
  EXPECT_EQ(listen, (V{0, 0, 1, 0}));
  EXPECT_EQ(modes, (V{1, 7, 0, 0}));
  EXPECT_EQ(Members(Call(3)), V{}) << "line 3's conference was freed with its last other member";
  // A member line's UnlinkAll takes it out of the owner's conference.
  EXPECT_EQ(Call(1).UnlinkAll(), 0);
  EXPECT_EQ(Members(Call(0)), (V{0, 2, 4}));
  EXPECT_EQ(Call(0).UnlinkTo(2, 0), 0);
  EXPECT_EQ(Call(0).UnlinkTo(4, 0), 0);
  EXPECT_EQ(Members(Call(0)), V{}) << "unlinking the only other member frees the conference";
  EXPECT_EQ(Call(0).UnlinkAll(), 0);
  // No channel was left in a conference: each line can set up its own
  // again (a channel still in one could not enter its new conference).
  for (int line = 0; line < 5; ++line) EXPECT_EQ(Call(line).LinkTo(5, 0), 0) << line;
}

}  // namespace
}  // namespace vz::test
