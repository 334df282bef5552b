// Speech written in each output format reads back as the same sound.
#include <gtest/gtest.h>

#include "media/MediaTestUtil.h"
#include "media/speech/SpeechWave.h"

namespace vz::test {
namespace {

TEST(SpeechWave, EachFormatKeepsTheSound) {
  std::vector<int16_t> tone = Tone(800, 440, 12000);
  // The last row uses 9, which is none of the named formats, and expects 8-bit PCM for it.
  const struct {
    int format;
    int tag, bits;
    size_t bytesPerSample;
  } cases[] = {{kSpeechPcm16, kWavePcm, 16, 2}, {kSpeechALaw, kWaveALaw, 8, 1}, {kSpeechMuLaw, kWaveMuLaw, 8, 1}, {9, kWavePcm, 8, 1}};
  ScratchDir dir;
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = SpeechWaveBytes(tone, c.format);
    std::optional<WaveData> wave = LocateWaveData(bytes);
    ASSERT_TRUE(wave) << c.format;
    EXPECT_EQ(wave->formatTag, c.tag) << c.format;
    EXPECT_EQ(wave->bits, c.bits) << c.format;
    EXPECT_EQ(wave->rate, 8000u) << c.format;
    EXPECT_EQ(wave->size, tone.size() * c.bytesPerSample) << c.format;
    // Every sample comes back within the format's quantisation step.
    for (size_t i = 0; i < tone.size(); ++i) {
      const uint8_t* p = bytes.data() + wave->offset + i * c.bytesPerSample;
      // Each branch undoes one encoding. 8-bit PCM is unsigned with silence at 128, so a byte of
      // 200 comes back as (200 - 128) * 256 = 18432.
      int back = c.format == kSpeechPcm16 ? static_cast<int16_t>(GetLe16(p))
                 : c.format == kSpeechALaw ? DecodeALaw(*p)
                 : c.format == kSpeechMuLaw ? DecodeMuLaw(*p)
                                            : (*p - 128) * 256;
      // A-law and mu-law steps grow with loudness, so the tolerance does too: 1010 at 12000. The
      // fixed 260 covers the 256 step of 8-bit PCM near silence.
      ASSERT_NEAR(back, tone[i], std::abs(tone[i]) / 16 + 260) << "format " << c.format << " sample " << i;
    }
    std::string path = dir / ("f" + std::to_string(c.format) + ".wav");
    ASSERT_EQ(WriteSpeechWave(path, tone, c.format), 0);
    ExpectSoxReads(path);
  }
  // A missing folder is not created; the write fails with -1.
  EXPECT_EQ(WriteSpeechWave(dir / "no/such/dir/x.wav", tone, kSpeechALaw), -1);
}

}  // namespace
}  // namespace vz::test
