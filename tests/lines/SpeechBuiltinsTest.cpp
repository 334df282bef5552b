// The text-to-speech built-ins on a line: the engine SetTtsPara chooses, the
// line's speech file, the files TxtSpeakToFile writes, and the call object's
// TxtSpeak for the system engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "lines/LineScriptKit.h"
#include "media/SpeechTestUtil.h"
#include "media/speech/CGetHypy.h"
#include "media/speech/Espeak.h"
#include "media/speech/SpeechBuiltins.h"
#include "platform/SoundDevice.h"

namespace vz::test {
namespace {

// A card line that also records PC plays and what it is asked to speak.
class SpeechCall : public TestCall {
 public:
  using TestCall::TestCall;
  std::vector<PlayRecord> pcPlays;
  std::string spoken;
  int32_t PcPlay(const std::string& file, bool, bool, bool) override {
    auto bytes = ReadWholeFile(file);
    pcPlays.push_back({file, false, false, bytes ? *bytes : std::vector<uint8_t>{}});
    return 0;
  }
  int32_t TxtSpeak(const std::string& text, bool isFile, int32_t voice, bool pc) override {
    spoken = Format("%s|%d|%d|%d", text.c_str(), isFile, voice, pc);
    return 7;
  }
};

class SpeechBuiltins : public ::testing::Test {
 protected:
  SpeechBuiltins() { RegisterSpeechBuiltins(); }
  // The syllable engine loads one library per process: one folder serves
  // every test of this program.
  static const std::string& LibraryFolder() {
    static ScratchDir folder;
    static bool written = [] {
      ToneLibrary lib;
      lib.readings = {{"你", "NI3"}, {"好", "HAO3"}};
      lib.names = {"1", "2", "mute"};
      lib.WriteTo(folder / "");
      return true;
    }();
    (void)written;
    static std::string path = folder / "";
    return path;
  }
  std::string UseSyllables() { return "SetTtsPara(1, \"" + LibraryFolder() + "\", \"\");\n"; }
  std::string SpeechFile() { return line.dir / "tts3.WAV"; }

  CodePageScope utf8{"UTF-8"};
  LineScript line;
  LogLines log;
};

// Runs first in the program so that no library is loaded yet; ctest runs
// it in a process of its own anyway.
TEST_F(SpeechBuiltins, AFolderWithoutTheLibraryLeavesTheSyllableEngineSilent) {
  if (SharedHypy().IsLoaded()) GTEST_SKIP() << "a library was loaded earlier in this process";
  SpeechCall call;
  ASSERT_TRUE(line.Run(line.SoundDir() + "a = SetTtsPara(1, \"" + line.dir / "empty" + "\", \"\");\n" +
                           "b = TxtSpeak(\"12\", 0, 0);\n",
                       call, 3));
  EXPECT_EQ(line.Int("a"), -1);
  EXPECT_LE(line.Int("b"), 0);
  EXPECT_TRUE(call.plays.empty());
  EXPECT_FALSE(std::filesystem::exists(SpeechFile()));
  line.script.reset();  // a script never outlives its call
}

TEST_F(SpeechBuiltins, SyllableSpeechIsPlayedThroughTheLineSpeechFileThenDeleted) {
  SpeechCall call;
  ASSERT_TRUE(line.Run(line.SoundDir() + UseSyllables() + "a = TxtSpeak(\"好你，12\", 0, 0);\n" +
                           "b = PcTxtSpeak(\"1\", 0, 0);\n" + "c = TxtSpeakToFile(\"2 你\", \"out.wav\", 1, 1);\n",
                       call, 3));
  EXPECT_EQ(line.Int("a"), 5);
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_EQ(call.plays[0].file, SpeechFile());
  std::optional<WaveData> wave = LocateWaveData(call.plays[0].content);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->formatTag, kWaveALaw);
  EXPECT_EQ(wave->size, 5 * 1600u);
  EXPECT_EQ(line.Int("b"), 1);
  ASSERT_EQ(call.pcPlays.size(), 1u);
  EXPECT_EQ(call.pcPlays[0].file, SpeechFile());
  EXPECT_FALSE(std::filesystem::exists(SpeechFile()));
  EXPECT_EQ(line.Int("c"), 2);
  EXPECT_EQ(ReadSamples(line.dir / "out.wav").size(), 2 * 1600u);
  line.script.reset();  // a script never outlives its call
}

TEST_F(SpeechBuiltins, OtherTypesUseTheCallObjectsOwnOperations) {
  SpeechCall call;
  ASSERT_TRUE(line.Run("a = SetTtsPara(2, \"x\", \"y\");\nb = TxtSpeak(\"hi\", 0, 0);\n"
                       "c = TxtSpeakToFile(\"hi\", \"x.wav\", 0, 0);\n",
                       call));
  EXPECT_EQ(line.Int("a"), 0);
  EXPECT_EQ(call.speechKind, 2);
  EXPECT_EQ(line.Int("b"), 7);
  EXPECT_EQ(call.spoken, "hi|0|0|0");
  EXPECT_EQ(line.Int("c"), 0);  // the base operation writes nothing
  EXPECT_FALSE(std::filesystem::exists(line.dir / "x.wav"));
  line.script.reset();  // a script never outlives its call
}

// Type 0 (the default) hands the text, made simplified, to the call object.
TEST_F(SpeechBuiltins, TheCallObjectIsToldWhatToSpeak) {
  const struct {
    const char* statement;
    const char* spoken;
  } cases[] = {
      {"TxtSpeak(\"歡迎\", 0, 1);", "欢迎|0|1|0"},
      {"PcTxtSpeak(\"歡迎\", 0, 0);", "欢迎|0|0|1"},
      {"TxtSpeak(\"語音.txt\", 1, 1);", "語音.txt|1|1|0"},  // a file name stays as it is
  };
  for (const auto& c : cases) {
    SpeechCall call;
    LineScript script;
    ASSERT_TRUE(script.Run(c.statement, call));
    EXPECT_EQ(call.spoken, c.spoken) << c.statement;
  }
  SpeechCall virtualLine(kLineVirtual);
  LineScript script;
  ASSERT_TRUE(script.Run("TxtSpeak(\"hi\", 0, 0);", virtualLine));
  EXPECT_EQ(virtualLine.spoken, "hi|0|0|1");
}

TEST_F(SpeechBuiltins, SystemEngineWritesEachFormatAndLeavesOnlyThatFile) {
  if (StartEspeak() != 0) GTEST_SKIP() << "espeak-ng cannot start here";
  SpeechCall call;
  ASSERT_TRUE(line.Run(line.SoundDir() + "a = TxtSpeakToFile(\"你好\", \"alaw.wav\", 1, 1);\n" +
                           "b = TxtSpeakToFile(\"hello\", \"pcm.wav\", 0, 0);\n" +
                           "c = TxtSpeakToFile(\"hello\", \"no/such/dir/x.wav\", 1, 0);\n",
                       call));
  EXPECT_EQ(line.Int("a"), 0);
  EXPECT_EQ(line.Int("b"), 0);
  EXPECT_EQ(line.Int("c"), -1);
  EXPECT_TRUE(log.Has("MsTxt2Voc(A-Law) Err."));
  int format = -1;
  EXPECT_GT(PeakOf(ReadSamples(line.dir / "alaw.wav", &format), 0, 80000), 4000);
  EXPECT_EQ(format, kVocALaw);
  EXPECT_GT(PeakOf(ReadSamples(line.dir / "pcm.wav", &format), 0, 80000), 4000);
  EXPECT_EQ(format, kVocPcm16);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(line.dir.Path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"alaw.wav", "pcm.wav", "print.txt", "test.nvs"}));
  line.script.reset();  // a script never outlives its call
}

TEST_F(SpeechBuiltins, AVirtualLineSpeaksOnThePcSoundDevice) {
  if (StartEspeak() != 0) GTEST_SKIP() << "espeak-ng cannot start here";
  SetSoundDeviceChoice("null");
  TagNvCall call;  // the base TxtSpeak: the PC speech engine
  ASSERT_TRUE(line.Run("a = TxtSpeak(\"1 2\", 0, 1);\n", call));
  EXPECT_EQ(line.Int("a"), 0);
  TestCall card;  // a card line without speech of its own
  LineScript cardLine;
  ASSERT_TRUE(cardLine.Run("a = TxtSpeak(\"1 2\", 0, 1);\n", card));
  EXPECT_EQ(cardLine.Int("a"), -1);
  line.script.reset();  // a script never outlives its call
}

}  // namespace
}  // namespace vz::test
