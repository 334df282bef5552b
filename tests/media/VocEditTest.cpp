/*
 * Mixes, trims and level-adjusts small generated sounds and checks the results through sample
 * counts, formats and peak levels. The file-based tests write waves into a scratch folder, call
 * the edit function and read the output back as 16-bit samples; the gain and speech-unit tests
 * work on sample vectors in memory. Most peak checks are ranges, since A-law storage rounds
 * samples and trimming works in whole frames. Log entries and unchanged files stand in as evidence
 * where a return code alone says too little.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestUtil.h"
#include "media/VocEdit.h"

namespace vz {
namespace {

using test::LogLines;
using test::Join;
using test::PeakOf;
using test::Silence;
using test::Tone;

class VocEditTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one has its own ScratchDir object.
  // Joining it with a name gives the path as text, which the log checks below build on.
  test::ScratchDir dir;
};

TEST_F(VocEditTest, MixPlacesTheShorterSecondFileAtTheOffset) {
  LogLines log;
  test::WriteWave(dir / "long.wav", Silence(24000));
  test::WriteWave(dir / "short.wav", Tone(4000));
  // The result 1 does not mean success by itself: the bad-file test below gets 1 as well. Only the
  // output file and the log tell the two apart.
  EXPECT_EQ(MixVocFile(dir / "long.wav", 1.0, 1000, dir / "short.wav", 1.0, dir / "mix.wav"), 1);
  int format = -1;
  std::vector<int16_t> mix = test::ReadSamples(dir / "mix.wav", &format);
  // The output is as long as the longer input. The tone ends at 8000 + 4000 = 12000, well inside
  // the 24000 samples.
  ASSERT_EQ(mix.size(), 24000u);
  EXPECT_EQ(format, kVocALaw);
  EXPECT_LE(PeakOf(mix, 0, 8000), 16);       // silence (two A-law zero levels added)
  EXPECT_GT(PeakOf(mix, 8000, 12000), 7000);  // the tone, 1000 ms = 8000 samples in
  EXPECT_LE(PeakOf(mix, 12000, 24000), 16);
  for (const char* entry : {"Mix 1.", "Mix 2.", "Mix 3."}) EXPECT_TRUE(log.Has(entry)) << entry;
  test::ExpectSoxReads(dir / "mix.wav");
}

TEST_F(VocEditTest, MixIntoALongerSecondFileIgnoresTheOffsetAndKeepsItsFormat) {
  test::WriteWave(dir / "short.wav", Tone(4000));
  test::WriteWave(dir / "long.wav", Silence(16000), /*pcm=*/true);
  // The offset of 1000 ms would put the tone at 8000 to 12000. With the longer file in second
  // place it is ignored, so the tone starts at sample 0, and the output takes the PCM format of
  // that longer file.
  MixVocFile(dir / "short.wav", 1.0, 1000, dir / "long.wav", 1.0, dir / "mix.wav");
  int format = -1;
  std::vector<int16_t> mix = test::ReadSamples(dir / "mix.wav", &format);
  ASSERT_EQ(mix.size(), 16000u);
  EXPECT_EQ(format, kVocPcm16);
  EXPECT_GT(PeakOf(mix, 0, 4000), 7000);
  // Exactly 0 can be asked for here because PCM stores silence as 0, while A-law has no zero
  // level.
  EXPECT_EQ(PeakOf(mix, 4000, 16000), 0);
  test::ExpectSoxReads(dir / "mix.wav");
}

TEST_F(VocEditTest, MixClampsToTheAmplitudeLimitAndScalesByGain) {
  // Both tones have the same frequency and start together, so their peaks add up: 30000 + 30000 =
  // 60000, far above what 16 bits hold. Without the clamp the sum would wrap and change sign.
  test::WriteWave(dir / "a.wav", Tone(8000, 440, 30000));
  test::WriteWave(dir / "b.wav", Tone(4000, 440, 30000));
  MixVocFile(dir / "a.wav", 1.0, 0, dir / "b.wav", 1.0, dir / "loud.wav");
  std::vector<int16_t> loud = test::ReadSamples(dir / "loud.wav");
  // The sum reaches the limit; A-law's level nearest 32467 is 32256.
  EXPECT_GE(PeakOf(loud, 0, 4000), 31000);
  EXPECT_LE(PeakOf(loud, 0, 4000), kMixLimit);

  MixVocFile(dir / "a.wav", 0.25, 0, dir / "b.wav", 0.25, dir / "soft.wav");
  std::vector<int16_t> soft = test::ReadSamples(dir / "soft.wav");
  EXPECT_GT(PeakOf(soft, 0, 4000), 13000);  // two in-phase tones at 7500
  EXPECT_LT(PeakOf(soft, 0, 4000), 16500);
  // From sample 4000 on only the first file sounds, so the peak falls from about 15000 to 30000 *
  // 0.25 = 7500.
  EXPECT_GT(PeakOf(soft, 4000, 8000), 6800);
  EXPECT_LT(PeakOf(soft, 4000, 8000), 8200);
}

TEST_F(VocEditTest, MixWithABadFileWritesNothing) {
  LogLines log;
  test::WriteWave(dir / "a.wav", Tone(4000));
  test::WriteBytes(dir / "tiny.wav", std::vector<uint8_t>(100, 0xD5));
  // The bad file is second here and first in the next call, so a fault in either input has to stop
  // the mix before the output is created.
  EXPECT_EQ(MixVocFile(dir / "a.wav", 1.0, 0, dir / "tiny.wav", 1.0, dir / "mix.wav"), 1);
  EXPECT_EQ(MixVocFile(dir / "missing.wav", 1.0, 0, dir / "a.wav", 1.0, dir / "mix.wav"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
  EXPECT_TRUE(log.Has("'" + (dir / "tiny.wav") + "' 太小!"));
  EXPECT_TRUE(log.Has("'" + (dir / "missing.wav") + "' open err"));
  EXPECT_TRUE(log.Has("Mix: 至少有一个文件不正确."));
}

// A quiet phrase between pauses is raised, a very loud one lowered, and the
// silence around them stays silent.
TEST(AutoGain, RaisesQuietSpeechAndLowersLoudSpeech) {
  struct Case {
    int amplitude;
    int minPeak, maxPeak;
  };
  // Factors: 10 (the cap), 6553 / 1273 = 5, 2/3, and none above 3276 per sample.
  const Case cases[] = {{1000, 9900, 10100}, {2000, 9900, 10100}, {30000, 19900, 20100}, {6000, 5900, 6100}};
  for (const auto& c : cases) {
    // The silence after the tone is what closes the segment; the next test shows that an open one
    // is not scaled.
    std::vector<int16_t> s = Join({Silence(16000), Tone(8000, 300, c.amplitude), Silence(16000)});
    int scaled = AutoGain(s);
    // The result counts the scaled segments. Amplitude 2000 has a mean absolute value of 2000 * 2
    // / pi = 1273, and the factor is cut to the whole number 5, giving 10000; an uncut 5.15 would
    // give about 10300 and miss the range.
    EXPECT_EQ(scaled, c.amplitude == 6000 ? 0 : 1) << c.amplitude;
    EXPECT_GE(PeakOf(s, 16000, 24000), c.minPeak) << c.amplitude;
    EXPECT_LE(PeakOf(s, 16000, 24000), c.maxPeak) << c.amplitude;
    EXPECT_EQ(PeakOf(s, 0, 16000), 0) << c.amplitude;
    EXPECT_EQ(PeakOf(s, 24000, 40000), 0) << c.amplitude;
  }
}

TEST(AutoGain, LeavesASegmentOpenAtTheEndAlone) {
  // No silence follows the tone, so the segment never closes. A gain of 10, as this amplitude gets
  // above, would lift the peak to 10000.
  std::vector<int16_t> s = Join({Silence(16000), Tone(8000, 300, 1000)});
  EXPECT_EQ(AutoGain(s), 0);
  EXPECT_LE(PeakOf(s, 16000, 24000), 1000);
}

TEST_F(VocEditTest, TrimCutsLeadingAndTrailingSilence) {
  // Only the outer silences go. The pause between the tones stays, so 2400 + 1600 + 3200 = 7200
  // samples are left.
  test::WriteWave(dir / "v.wav", Join({Silence(4000), Tone(2400), Silence(1600), Tone(3200), Silence(4000)}));
  // The result is one less than the number of stretches: 1 for two here, 0 for the single one in
  // the PCM test. A refused file gives -2, so 0 is a success.
  EXPECT_EQ(TrimVocFile(dir / "v.wav"), 1);  // two stretches
  std::vector<int16_t> kept = test::ReadSamples(dir / "v.wav");
  // Frames of 20 samples at a mean of 450: the sine's edges near zero may
  // drop a frame at each end.
  EXPECT_GE(kept.size(), 7200u - 40);
  EXPECT_LE(kept.size(), 7200u);
  EXPECT_GT(PeakOf(kept, 0, 200), 4000);
  EXPECT_GT(PeakOf(kept, kept.size() - 200, kept.size()), 4000);
  // The trimmed sound replaces the original under its own name, and no temporary file may be left
  // beside it.
  EXPECT_FALSE(std::filesystem::exists(dir / "v.wav.tmp"));
  test::ExpectSoxReads(dir / "v.wav");
}

TEST_F(VocEditTest, TrimKeepsPcmAsPcm) {
  test::WriteWave(dir / "v.wav", Join({Silence(2000), Tone(2000), Silence(2000)}), /*pcm=*/true);
  EXPECT_EQ(TrimVocFile(dir / "v.wav"), 0);
  int format = -1;
  std::vector<int16_t> kept = test::ReadSamples(dir / "v.wav", &format);
  EXPECT_EQ(format, kVocPcm16);
  EXPECT_GE(kept.size(), 2000u - 40);
  EXPECT_LE(kept.size(), 2000u);
}

TEST_F(VocEditTest, TrimRefusesFilesWithoutSpeech) {
  LogLines log;
  std::vector<int16_t> clicks = Silence(8000);
  for (size_t i = 2000; i < 2400; ++i) clicks[i] = 9000;  // 20 loud frames: too short for speech
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // These files are put together as bytes, not with WriteWave, so that the exact content is at
  // hand for the comparison after the call.
  std::vector<uint8_t> silentWave = WaveHeader(18, kWaveALaw, 8000);
  silentWave.resize(silentWave.size() + 8000, 0xD5);
  std::vector<uint8_t> clickWave = WaveHeader(18, kWaveALaw, 8000);
  auto clickData = test::ALawBytes(clicks);
  clickWave.insert(clickWave.end(), clickData.begin(), clickData.end());
  const std::vector<Case> cases = {
      {"silence.wav", silentWave}, {"clicks.wav", clickWave}, {"tiny.wav", std::vector<uint8_t>(100, 0)},
      {"short.wav", test::ALawBytes(Tone(900))}};
  for (const auto& c : cases) {
    test::WriteBytes(dir / c.name, c.bytes);
    EXPECT_EQ(TrimVocFile(dir / c.name), -2) << c.name;
    // A refusal must leave the file byte for byte as it was, since trimming otherwise rewrites it
    // in place.
    EXPECT_EQ(test::ReadBytes(dir / c.name), c.bytes) << c.name;
  }
  EXPECT_EQ(TrimVocFile(dir / "missing.wav"), -2);
  EXPECT_TRUE(log.Has("'" + (dir / "tiny.wav") + "' 太小!"));
  EXPECT_TRUE(log.Has("Open '" + (dir / "missing.wav") + "' Error!"));
}

TEST(SpeechUnits, RecordsStretchBoundsAndPartialSums) {
  // At 8000 samples a second a 400 Hz period is 20 samples, just one frame, so the frames inside
  // the tone are equally loud. The 800 samples make 40 frames.
  std::vector<int16_t> s = Join({Silence(400), Tone(800, 400, 6000), Silence(400)});
  std::vector<TagVocUnit> units = FindSpeechUnits(s);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_NEAR(units[0].firstSample, 400, 20);
  // The end is exclusive and lies a whole number of 20-sample frames after the start.
  EXPECT_EQ(units[0].endSample, units[0].firstSample + units[0].loudFrames * 20);
  // One partial sum covers 8 loud frames and an incomplete group is dropped: 40 frames give 5
  // sums, 39 give 4.
  EXPECT_EQ(units[0].positiveSums.size(), static_cast<size_t>(units[0].loudFrames / 8));
  EXPECT_GT(units[0].positiveSums[0], 0);
  // The sums of the negative samples are kept as magnitudes, so they are above zero too.
  EXPECT_GT(units[0].negativeSums[0], 0);
}

}  // namespace
}  // namespace vz
