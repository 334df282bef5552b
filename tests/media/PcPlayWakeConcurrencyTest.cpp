// A line playing on the PC sound device sleeps until the play finishes or
// the line is aborted: the player's thread wakes it when the sound is out.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "MediaTestUtil.h"
#include "engine/TagNvCall.h"
#include "media/MediaBuiltins.h"
#include "platform/SoundDevice.h"

namespace vz::test {
namespace {

// Far longer than the sounds below: a line that misses its wake-up shows.
constexpr auto kReactWithin = std::chrono::seconds(20);

class PcPlayWake : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSoundDeviceChoice("null");
    InstallPcPlayer();
  }
  void TearDown() override { SetPcPlayerFactory(nullptr); }
  // Plays the file on the line's thread and waits; the result of Play.
  std::future<int32_t> PlayOnLine(const std::string& file) {
    return std::async(std::launch::async, [this, file] { return call.Play(file, false, false); });
  }
  // Ends a play that did not end by itself, so the test finishes.
  static bool EndsInTime(std::future<int32_t>& play, TagNvCall& call) {
    bool ended = play.wait_for(kReactWithin) == std::future_status::ready;
    if (!ended) call.abort.store(true);
    return ended;
  }

  ScratchDir dir;
  TagNvCall call;
};

TEST_F(PcPlayWake, APlayEndsWhenTheSoundIsOut) {
  WriteWave(dir / "half.wav", Tone(4000));  // 500 ms
  auto play = PlayOnLine(dir / "half.wav");
  ASSERT_TRUE(EndsInTime(play, call)) << "the player's end did not wake the line";
  EXPECT_EQ(play.get(), 0);
  EXPECT_EQ(call.IsPcPlayEnd(), 1);
}

TEST_F(PcPlayWake, AnAbortEndsALongPlay) {
  WriteWave(dir / "long.wav", Tone(8000 * 120));  // two minutes
  auto play = PlayOnLine(dir / "long.wav");
  EXPECT_EQ(play.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  call.abort.store(true);
  ASSERT_EQ(play.wait_for(kReactWithin), std::future_status::ready) << "the abort did not wake the line";
  EXPECT_EQ(play.get(), 0);
}

}  // namespace
}  // namespace vz::test
