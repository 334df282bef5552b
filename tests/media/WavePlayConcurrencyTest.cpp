/*
 * Sends control calls to a player and a recorder while their streams run, and checks the state
 * after each stop and the size of the recorded file. Null devices keep sound hardware out of it.
 */
#include <gtest/gtest.h>

#include "MediaTestUtil.h"
#include "media/TagWavePlay.h"
#include "media/TagWaveRecord.h"
#include "platform/Clock.h"

namespace vz {
namespace {

// The line's thread reopens, loops, changes the volume and stops while the
// player's thread streams; the recorder is started and stopped likewise.
TEST(WavePlayConcurrency, ReopenStopAndVolumeWhilePlaying) {
  test::ScratchDir dir;
  test::WriteWave(dir / "a.wav", test::Tone(2000));
  test::WriteBytes(dir / "b.voc", test::ALawBytes(test::Tone(1600)));
  TagWavePlay player(MakeNullSoundDevice);
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(player.Open(dir / (round % 2 ? "a.wav" : "b.voc"), 80, round * 100, round % 3 == 0), 0);
    EXPECT_EQ(player.SetVolume(40 + round), 0);
    player.SetLoop(round % 2 == 0);
    SleepMs(30);
    // Only odd rounds stop. Even rounds leave a looping sound running, so the next Open has to
    // replace a stream in use.
    if (round % 2) player.Stop();
  }
  player.Stop();
  EXPECT_TRUE(player.Finished());

  TagWaveRecord recorder(MakeNullSoundDevice);
  ASSERT_EQ(recorder.Create(dir / "rec.wav"), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(recorder.Start(), 0);
    // The byte count carries on across restarts, so each round waits for 4096 more.
    for (int waited = 0; recorder.BytesRecorded() < 4096 * (round + 1) && waited < 5000; waited += 10) SleepMs(10);
    recorder.Stop();
    EXPECT_TRUE(recorder.Done());
  }
  EXPECT_GE(recorder.BytesRecorded(), 3 * 4096);
  recorder.Close();
  // The file is a 48-byte header and the sound of all three rounds.
  EXPECT_EQ(test::ReadBytes(dir / "rec.wav").size(), static_cast<size_t>(48 + recorder.BytesRecorded()));
}

}  // namespace
}  // namespace vz
