// The library vuzir-make-voclib makes is one the syllable engine reads whole:
// every GB2312 hanzi has a syllable, every syllable a sound, and a sentence
// comes out as speech with pauses where the text has them.
#include <gtest/gtest.h>

#include <set>

#include "media/SpeechTestUtil.h"
#include "media/speech/CGetHypy.h"
#include "media/speech/Espeak.h"

namespace vz::test {
namespace {

// Checks every hanzi of the pinyin table and every sound it names.
void ExpectEveryHanziHasASyllableWithASound(const VocLibIndex& lib) {
  int hanzi = 0;
  std::set<std::string> syllables;
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      std::string gb = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8;
      if (!ConvertText(gb, "GB2312", "UTF-8", utf8)) continue;  // an empty cell
      ++hanzi;
      std::string syllable = lib.PinyinRecord(static_cast<size_t>(lead - 0xB0) * 94 + (trail - 0xA1));
      EXPECT_FALSE(syllable.empty()) << utf8;
      syllables.insert(syllable);
    }
  }
  EXPECT_EQ(hanzi, 6763);
  EXPECT_GT(syllables.size(), 1000u);
  for (const char* extra : {"0", "5", "9", "A", "Z", "JIA1", "ZHENG4", "JIAN3", "FU4", "DIAN3", "mute"})
    syllables.insert(extra);
  for (const std::string& s : syllables) {
    auto it = lib.sounds.find(s);
    ASSERT_NE(it, lib.sounds.end()) << s;
    // Trimmed syllables last between 50 ms and a second.
    EXPECT_GT(it->second.length, 400u) << s;
    EXPECT_LT(it->second.length, 8000u) << s;
  }
  EXPECT_EQ(lib.PinyinRecord(PinyinIndex("中")), "ZHONG1");
  EXPECT_EQ(lib.PinyinRecord(PinyinIndex("绿")), "LV4");
}

// Two syllables, a pause, four syllables: speech, silence, speech.
void ExpectASentenceWithItsPause(const std::string& folder, const VocLibIndex& lib) {
  CGetHypy engine;
  ASSERT_EQ(engine.Load(folder), 0);
  std::string path = folder + "/sentence.wav";
  ASSERT_EQ(engine.Synthesize(Gbk("你好，欢迎光临"), path), 7);
  std::vector<int16_t> samples = ReadSamples(path);
  // Six syllables of 0.1 to 0.8 s and a pause of 0.25 s.
  EXPECT_GT(samples.size(), 6 * 800u + 2000u);
  EXPECT_LT(samples.size(), 6 * 6400u + 2000u);
  size_t first = lib.sounds.at("NI2").length + lib.sounds.at("HAO3").length;
  size_t pause = lib.sounds.at("mute").length;
  EXPECT_GT(PeakOf(samples, 0, first), 3000);
  EXPECT_LT(PeakOf(samples, first, first + pause), 50);
  EXPECT_GT(PeakOf(samples, first + pause, samples.size()), 3000);
  ExpectSoxReads(path);
}

// One run of the tool (slow under the sanitizers) serves both checks.
TEST(VoiceLibraryTool, MakesALibraryTheSyllableEngineReadsWhole) {
  if (StartEspeak() != 0) GTEST_SKIP() << "espeak-ng cannot start here (is espeak-ng-data installed?)";
  ScratchDir dir;
  std::string command = std::string(VUZIR_MAKE_VOCLIB) + " '" + (dir / "") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<uint8_t> bytes = ReadBytes(dir / "NvVocLib.dat");
  std::optional<VocLibIndex> lib = ParseVocLib(bytes);
  ASSERT_TRUE(lib);
  ExpectEveryHanziHasASyllableWithASound(*lib);
  ExpectASentenceWithItsPause(dir / "", *lib);
}

}  // namespace
}  // namespace vz::test
