// The base playback of a call object through TagWavePlay on the null device.
#include <gtest/gtest.h>

#include "engine/TagNvCall.h"
#include "media/MediaBuiltins.h"
#include "media/MediaTestUtil.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"

namespace vz::test {
namespace {

class PcPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSoundDeviceChoice("null");
    InstallPcPlayer();
    WriteWave(dir / "half.wav", Tone(4000));  // 500 ms
  }
  void TearDown() override { SetPcPlayerFactory(nullptr); }
  ScratchDir dir;
  TagNvCall call;
};

// Waits (at most 10 s) for the player to finish.
bool EndsWithin10s(TagNvCall& call) {
  for (int i = 0; i < 1000; ++i) {
    if (call.IsPcPlayEnd()) return true;
    SleepMs(10);
  }
  return false;
}

TEST_F(PcPlayerTest, PlayWaitsForTheSound) {
  uint32_t start = TickMs();
  EXPECT_EQ(call.Play(dir / "half.wav", false, false), 0);
  EXPECT_GE(TickMs() - start, 350u);
  EXPECT_EQ(call.IsPcPlayEnd(), 1);
}

TEST_F(PcPlayerTest, MissingFileGivesMinusTwo) {
  EXPECT_EQ(call.PcPlay(dir / "missing.wav", false, true, false), -2);
  EXPECT_EQ(call.IsPcPlayEnd(), 1);
}

TEST_F(PcPlayerTest, LoopPlayRunsUntilStopped) {
  EXPECT_EQ(call.PcPlay(dir / "half.wav", true, false, false), 0);
  SleepMs(800);  // beyond the sound's end: the loop keeps it going
  EXPECT_EQ(call.IsPcPlayEnd(), 0);
  call.Stop();
  EXPECT_EQ(call.IsPcPlayEnd(), 1);
}

TEST_F(PcPlayerTest, StartPlayThenReLoopPlayResumesAtThePosition) {
  EXPECT_EQ(call.ReLoopPlay(), -2);
  EXPECT_EQ(call.StartPlay(dir / "half.wav"), 0);
  EXPECT_EQ(call.ReLoopPlay(), -1);
  SleepMs(100);
  call.Stop();
  int32_t position = call.ReLoopPlay();
  EXPECT_GE(position, 8 * 80);
  EXPECT_EQ(call.IsPcPlayEnd(), 0);
  EXPECT_TRUE(EndsWithin10s(call));
}

}  // namespace
}  // namespace vz::test
