// The system speech engine on espeak-ng: speech in both languages and every
// format, on the PC sound device, and the failures when it cannot start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "media/MediaTestUtil.h"
#include "media/speech/Espeak.h"
#include "media/speech/SpeechWave.h"
#include "media/speech/SystemSpeech.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"

namespace vz::test {
namespace {

#define SKIP_WITHOUT_ESPEAK() \
  if (StartEspeak() != 0) GTEST_SKIP() << "espeak-ng cannot start here (is espeak-ng-data installed?)"

TEST(SystemSpeech, SpeaksBothLanguagesInEveryFormat) {
  SKIP_WITHOUT_ESPEAK();
  ScratchDir dir;
  TagMsTTS tts;
  ASSERT_EQ(tts.CreateResult(), 0);
  const struct {
    const char* text;
    bool chinese;
  } texts[] = {{"欢迎致电，您的余额是十二元", true}, {"Welcome. Your balance is twelve yuan.", false}};
  for (const auto& t : texts) {
    for (int format : {0, 1, 2, 3}) {  // 16-bit PCM, A-law, mu-law, 8-bit PCM
      std::string path = dir / (std::to_string(format) + (t.chinese ? "zh" : "en") + ".wav");
      ASSERT_EQ(tts.SpeakToFile(t.text, path, t.chinese, format), 0) << path;
      ExpectSoxReads(path);
      std::vector<uint8_t> bytes = ReadBytes(path);
      std::optional<WaveData> wave = LocateWaveData(bytes);
      ASSERT_TRUE(wave) << path;
      EXPECT_EQ(wave->rate, 8000u);
      size_t samples = wave->size / (wave->bits / 8);
      // A dozen syllables: one to eight seconds.
      EXPECT_GT(samples, 8000u) << path;
      EXPECT_LT(samples, 64000u) << path;
    }
    std::vector<int16_t> speech = ReadSamples(dir / (std::string("1") + (t.chinese ? "zh" : "en") + ".wav"));
    EXPECT_GT(PeakOf(speech, 0, speech.size()), 4000) << t.text;
  }
}

TEST(SystemSpeech, ReportsAFileItCannotWrite) {
  SKIP_WITHOUT_ESPEAK();
  ScratchDir dir;
  LogLines log;
  TagMsTTS tts;
  EXPECT_EQ(tts.SpeakToFile("hello", dir / "no/such/dir/x.wav", false, kSpeechALaw), -1);
  EXPECT_TRUE(log.Has("MS TTS: BindToFile(" + dir / "no/such/dir/x.wav"));
}

TEST(SystemSpeech, SpeaksOnThePcSoundDeviceUntilDone) {
  SKIP_WITHOUT_ESPEAK();
  SetSoundDeviceChoice("null");
  TagTTS tts;
  ASSERT_EQ(tts.Speak("你好", false, 1), 0);
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    ended = !tts.IsSpeaking();
    SleepMs(10);
  }
  EXPECT_TRUE(ended);
  // An empty text is said at once.
  TagTTS quiet;
  EXPECT_EQ(quiet.Speak("", false, 0), 0);
  EXPECT_FALSE(quiet.IsSpeaking());
  // A file to speak that is missing is a failure, kept for later calls.
  TagTTS missing;
  EXPECT_EQ(missing.Speak("/no/such/file.txt", true, 0), -1);
  EXPECT_EQ(missing.Speak("hello", false, 0), -1);
}

// Points ESPEAK_DATA_PATH somewhere else while it lives.
class EspeakDataPath {
 public:
  explicit EspeakDataPath(const std::string& path) {
    if (const char* old = std::getenv("ESPEAK_DATA_PATH")) saved_ = old;
    setenv("ESPEAK_DATA_PATH", path.c_str(), 1);
  }
  ~EspeakDataPath() {
    if (saved_) {
      setenv("ESPEAK_DATA_PATH", saved_->c_str(), 1);
    } else {
      unsetenv("ESPEAK_DATA_PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// An empty espeak-ng-data folder keeps espeak-ng from starting. It starts
// once per process, so this test only works in a process where nothing has
// started it yet (ctest runs each test in its own).
TEST(SystemSpeech, AnEngineThatCannotStartFailsEveryCall) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "espeak-ng-data");
  EspeakDataPath empty(dir / "");
  LogLines log;
  int32_t started = StartEspeak();
  if (started == 0) GTEST_SKIP() << "espeak-ng was started earlier in this process";
  EXPECT_LT(started, 0);
  TagMsTTS tts;
  TagTTS pc;
  EXPECT_EQ(tts.CreateResult(), started);
  EXPECT_EQ(tts.SpeakToFile("hello", dir / "x.wav", false, kSpeechALaw), started);
  EXPECT_EQ(pc.Speak("hello", false, 0), started);
  EXPECT_FALSE(pc.IsSpeaking());
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
  EXPECT_TRUE(log.Has(Format("MS TTS : Could not create a TTS voice on the local machine, hr=0x%x",
                             static_cast<unsigned>(started))));
}

}  // namespace
}  // namespace vz::test
