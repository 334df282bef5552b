// The soft card's conference mixer on synthetic frames: who hears whom,
// gains, saturation, and the membership rules as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "lines/softcard/ConferenceMixer.h"
#include "lines/softcard/Dsp.h"

namespace vz::test {
namespace {

using softcard::ConferenceMixer;
using softcard::kFrameSamples;

// One frame of a steady level (A-law), and the level a mixed frame decodes to.
std::vector<uint8_t> Level(int16_t v) {
  std::vector<int16_t> lin(kFrameSamples, v);
  std::vector<uint8_t> out(kFrameSamples);
  softcard::ToALaw(lin.data(), out.data(), kFrameSamples);
  return out;
}

// A-law steps are about 6% of the level, and it has no exact zero (8).
int Tolerance(int level) { return std::abs(level) * 7 / 100 + 16; }

// The test frames hold one level throughout, so the first decoded sample stands for all
// kFrameSamples of them.
int Decoded(const std::vector<uint8_t>& frame) {
  std::vector<int16_t> lin(kFrameSamples);
  softcard::ToLinear(frame.data(), lin.data(), kFrameSamples);
  return lin[0];
}

const std::vector<uint8_t> kSilence = Level(0);

// Each channel says its level for one frame; returns what each one hears
// (-99999 when the mixer gives it nothing).
std::vector<int> Round(ConferenceMixer& m, const std::vector<int16_t>& says) {
  // Capture and Mix run in successive frames: what the channels say in the first is what they hear
  // in the second. A further BeginFrame before Mix would lose the levels, as the idle-channel test
  // below shows.
  m.BeginFrame();
  // Level returns a temporary vector, so the pointer given to Capture is good only until that
  // statement ends.
  for (size_t ch = 0; ch < says.size(); ++ch) m.Capture(static_cast<int>(ch), Level(says[ch]).data(), kSilence.data());
  m.BeginFrame();
  std::vector<int> heard;
  for (size_t ch = 0; ch < says.size(); ++ch) {
    std::vector<uint8_t> out(kFrameSamples);
    // A decoded sample fits in int16_t, so -99999 cannot be mistaken for a level that was really
    // heard.
    heard.push_back(m.Mix(static_cast<int>(ch), kSilence.data(), out.data()) ? Decoded(out) : -99999);
  }
  return heard;
}

TEST(ConferenceMixerTest, TalkersHearTheOthersNotThemselvesAndListenersAreNotHeard) {
  ConferenceMixer m;
  m.Resize(5);
  int conf = m.Create();
  ASSERT_EQ(m.Add(conf, 0, 0, 0), 0);
  ASSERT_EQ(m.Add(conf, 1, 0, 0), 0);
  ASSERT_EQ(m.Add(conf, 2, 0, 0), 0);
  ASSERT_EQ(m.Add(conf, 3, 2, 0), 0);  // listener
  // The members' levels double from one to the next, so each sum tells who is in it. Channel 0
  // should get 2000 + 4000 = 6000; its own voice would make that 7000, the listener's 14000.
  // Tolerance(6000) is 436, far less than either difference.
  std::vector<int> heard = Round(m, {1000, 2000, 4000, 8000, 500});
  EXPECT_NEAR(heard[0], 6000, Tolerance(6000));
  EXPECT_NEAR(heard[1], 5000, Tolerance(5000));
  EXPECT_NEAR(heard[2], 3000, Tolerance(3000));
  EXPECT_NEAR(heard[3], 7000, Tolerance(7000));
  EXPECT_EQ(heard[4], -99999) << "channel 4 is in no conference";
  // A member that leaves hears nothing and is no longer heard.
  ASSERT_EQ(m.Remove(conf, 2), 0);
  // The departed channel 2 still speaks at 4000, so channel 0 would hear 6000 again if its voice
  // were still mixed in.
  heard = Round(m, {1000, 2000, 4000, 8000, 500});
  EXPECT_NEAR(heard[0], 2000, Tolerance(2000));
  EXPECT_EQ(heard[2], -99999);
}

TEST(ConferenceMixerTest, GainsScaleAndTheSumSaturates) {
  ConferenceMixer m;
  m.Resize(3);
  int conf = m.Create();
  ASSERT_EQ(m.Add(conf, 0, 0, -6), 0);
  ASSERT_EQ(m.Add(conf, 1, 0, 0), 0);
  ASSERT_EQ(m.Add(conf, 2, 2, 0), 0);
  std::vector<int> heard = Round(m, {8000, 0, 0});
  EXPECT_NEAR(heard[1], 4000, Tolerance(4000)) << "-6 dB halves the talker";
  // With channel 0 still at -6 dB the sum is about 15000 + 30000 = 45000, above the int16_t limit
  // of 32767. Wrapped, it would come out near -20500. The bound is 32000 because the highest level
  // A-law decodes to is 32256.
  heard = Round(m, {30000, 30000, 0});
  EXPECT_GE(heard[2], 32000) << "saturated, not wrapped round";
  // Here the sum is about -15000 - 32000 = -47000, which would wrap to a positive level.
  heard = Round(m, {-30000, -32000, 0});
  EXPECT_LE(heard[2], -32000) << "saturated at the negative end";
}

TEST(ConferenceMixerTest, TwoChannelTalkBothWaysWithItsGain) {
  ConferenceMixer m;
  m.Resize(3);
  ASSERT_EQ(m.Talk(0, 1, 0), 0);
  std::vector<int> heard = Round(m, {1000, 3000, 5000});
  EXPECT_NEAR(heard[0], 3000, Tolerance(3000));
  EXPECT_NEAR(heard[1], 1000, Tolerance(1000));
  EXPECT_EQ(heard[2], -99999);
  // With -1 no partner is named, yet the talk ends for both channels, not just for channel 0.
  ASSERT_EQ(m.StopTalk(0, -1), 0);
  heard = Round(m, {1000, 3000, 5000});
  EXPECT_EQ(heard[0], -99999);
  EXPECT_EQ(heard[1], -99999);
}

TEST(ConferenceMixerTest, AChannelThatSaysNothingThisFrameAddsNothing) {
  ConferenceMixer m;
  m.Resize(2);
  ASSERT_EQ(m.Talk(0, 1, 0), 0);
  m.BeginFrame();
  m.Capture(1, Level(3000).data(), kSilence.data());
  m.BeginFrame();  // channel 1 is idle in this frame: not captured
  m.BeginFrame();
  std::vector<uint8_t> out(kFrameSamples);
  // Mix still succeeds when the partner is idle, because the talk itself goes on; the frame it
  // gives is silence, within the 16 that Tolerance(0) allows.
  ASSERT_TRUE(m.Mix(0, kSilence.data(), out.data()));
  EXPECT_NEAR(Decoded(out), 0, Tolerance(0));
}

TEST(ConferenceMixerTest, MembershipRules) {
  ConferenceMixer m;
  m.Resize(4);
  int a = m.Create(), b = m.Create();
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  struct Step {
    const char* what;
    int result;
    int actual;
  };
  // The mixer calls run while this array is being initialised, in the order of the rows, and each
  // one depends on the state the rows before it left behind. Moving or adding a row can change
  // later results. In these rows -1 answers an unknown conference or an unusable argument, and -2
  // a request that does not fit the current membership or talk.
  const Step steps[] = {
      {"add to an unknown conference", -1, m.Add(99, 0, 0, 0)},
      {"add a channel out of range", -1, m.Add(a, 4, 0, 0)},
      {"add a negative channel", -1, m.Add(a, -1, 0, 0)},
      {"add with a mode other than talk or listen", -1, m.Add(a, 0, 1, 0)},
      {"add", 0, m.Add(a, 0, 0, 0)},
      {"add twice", -2, m.Add(a, 0, 0, 0)},
      {"add to a second conference", -2, m.Add(b, 0, 2, 0)},
      {"remove a channel that is not a member", -2, m.Remove(a, 1)},
      {"remove from an unknown conference", -1, m.Remove(99, 0)},
      {"free with members", 0, m.Free(a)},
      {"a freed conference's member may join another", 0, m.Add(b, 0, 2, 0)},
      {"free an unknown conference", -1, m.Free(a)},
      {"talk with itself", -1, m.Talk(1, 1, 0)},
      {"talk out of range", -1, m.Talk(1, 9, 0)},
      {"talk", 0, m.Talk(1, 2, 0)},
      {"a channel in a talk cannot start another", -2, m.Talk(3, 2, 0)},
      {"stop a talk with the wrong channel", -2, m.StopTalk(1, 3)},
      {"stop the talk", 0, m.StopTalk(2, 1)},
      {"stop a talk that is over", -2, m.StopTalk(1, 2)},
      {"reset a channel in no talk", 0, m.StopTalk(1, -1)},
  };
  // All the calls have been made by now; the loop only compares, so one failed row does not hide
  // the others.
  for (const Step& s : steps) EXPECT_EQ(s.actual, s.result) << s.what;
}

}  // namespace
}  // namespace vz::test
