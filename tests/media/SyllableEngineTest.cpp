// The syllable speech engine: the walk over a text, the library reader and
// the voice file it writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/SpeechTestUtil.h"
#include "media/speech/CGetHypy.h"

namespace vz::test {
namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// Gives each hanzi a single reading, so any other reading in the expected results must come from
// the engine's handling of words. Here 行 is XING2, yet 银行 has to give HANG2. Letters such as E or
// K are left out on purpose of the sounds: Syllables names them all the same, and only Synthesize
// needs a sound.
ToneLibrary SmallLibrary() {
  ToneLibrary lib;
  lib.readings = {{"重", "ZHONG4"}, {"庆", "QING4"}, {"新", "XIN1"}, {"量", "LIANG4"}, {"银", "YIN2"},
                  {"行", "XING2"},  {"走", "ZOU3"},  {"你", "NI3"},  {"好", "HAO3"},   {"家", "JIA1"},
                  {"长", "CHANG2"}, {"大", "DA4"},   {"厦", "XIA4"}, {"门", "MEN2"}};
  lib.names = {"0", "1", "2", "3", "5", "A", "B", "C", "DIAN3", "FU4", "ZHENG4", "JIAN3", "mute"};
  return lib;
}

class SyllableEngine : public ::testing::Test {
 protected:
  // The library must be on disk before Load. The assertion keeps a test body from running on an
  // engine without one.
  void SetUp() override {
    lib.WriteTo(dir / "");
    ASSERT_EQ(engine.Load(dir / ""), 0);
  }
  std::string Spoken(const std::string& utf8) { return Joined(engine.Syllables(Gbk(utf8))); }

  // Declared before the engine, so the folder is removed only after the engine is gone.
  ScratchDir dir;
  ToneLibrary lib = SmallLibrary();
  CGetHypy engine;
};

// Context decides how a sign is read: "-" is FU4 before a number at the start but JIAN3 between
// two operands, and "." is DIAN3 between digits but a pause at the end of a text.
TEST_F(SyllableEngine, ReadsSignsPointsDigitsLettersAndPolyphonicWords) {
  const struct {
    const char* text;
    const char* syllables;
  } cases[] = {
      {"1.5", "1 DIAN3 5"},
      {"-5", "FU4 5"},
      {"3-2", "3 JIAN3 2"},
      {"+5", "ZHENG4 5"},
      {"3+2", "3 JIA1 2"},
      {"a-b", "A JIAN3 B"},
      {"end.", "E N D mute"},
      {"1..5", "1 mute 5"},  // a point before a point says nothing
      {"ok!", "O K mute mute"},
      {"x,y:z;", "X mute Y mute Z mute"},
      {"a_b #", "A B"},
      {"重庆", "CHONG2 QING4"},
      {"重量", "ZHONG4 LIANG4"},
      {"重新", "CHONG2 XIN1"},
      {"银行", "YIN2 HANG2"},
      {"行走", "XING2 ZOU3"},
      {"你好", "NI2 HAO3"},
      {"家长", "JIA1 ZHANG3"},
      {"长大", "CHANG2 DA4"},
      {"大厦门", "DA4 SHA4 MEN2"},
      {"１２３", "1 2 3"},
      {"⑴⑼", "1 9"},
      {"ＡＢｃ", "A B C"},
      {"你，好。行？走！", "NI3 mute HAO3 mute XING2 mute ZOU3 mute"},
      {"１．５", "1 mute 5"},
      {"※α", "mute mute"},  // other double-byte signs are pauses
      {"丁", ""},             // a hanzi the pinyin table leaves blank
  };
  for (const auto& c : cases) EXPECT_EQ(Spoken(c.text), c.syllables) << c.text;
}

TEST_F(SyllableEngine, SpeaksOnlyTheFirst2048Bytes) {
  EXPECT_EQ(engine.Syllables(std::string(3000, '1')).size(), 2048u);
  // An odd start leaves the last hanzi cut in half at byte 2048: it says nothing.
  std::string text = "1";
  for (int i = 0; i < 1500; ++i) text += Gbk("你");
  std::vector<std::string> names = engine.Syllables(text);
  // The text is 1 + 1500 * 2 = 3001 bytes. Of the first 2048, one is the digit and 2047 remain,
  // which is 1023 whole hanzi and a half: 1 + 1023 = 1024 names.
  ASSERT_EQ(names.size(), 1024u);
  EXPECT_EQ(names.back(), "NI3");
  EXPECT_TRUE(engine.Syllables(Gbk("你").substr(0, 1)).empty());
}

TEST_F(SyllableEngine, WritesTheSoundsAsOneALawWaveFile) {
  std::string path = dir / "out.wav";
  // The result counts names, not sounds: two hanzi, the pause, 1 and Q make five, and the blank
  // adds none. The file below holds only four sounds.
  EXPECT_EQ(engine.Synthesize(Gbk("好你，1 Q"), path), 5);  // Q has no sound: skipped
  int format = -1;
  std::vector<int16_t> samples = ReadSamples(path, &format);
  EXPECT_EQ(format, kVocALaw);
  ASSERT_EQ(samples.size(), 4 * lib.samples);
  // Tones where syllables are, silence at the pause.
  EXPECT_GT(PeakOf(samples, 0, lib.samples), 4000);
  EXPECT_GT(PeakOf(samples, lib.samples, 2 * lib.samples), 4000);
  // A-law has no exact zero, so silence decodes to small values and the check allows for them.
  EXPECT_LT(PeakOf(samples, 2 * lib.samples, 3 * lib.samples), 100);
  EXPECT_GT(PeakOf(samples, 3 * lib.samples, 4 * lib.samples), 4000);
  ExpectSoxReads(path);
}

TEST_F(SyllableEngine, WritesBareALawUnlessTheNameEndsInWav) {
  std::string path = dir / "out.vox";
  EXPECT_EQ(engine.Synthesize("12", path), 2);
  // One byte per sample and no header: 2 * 1600 = 3200 bytes.
  EXPECT_EQ(ReadBytes(path).size(), 2 * lib.samples);
}

TEST(SyllableEngineLibrary, CutsLongSoundsTo10240Bytes) {
  ScratchDir dir;
  ToneLibrary lib;
  lib.names = {"1"};
  lib.samples = 16000;
  lib.WriteTo(dir / "");
  CGetHypy engine;
  ASSERT_EQ(engine.Load(dir / ""), 0);
  // At one byte per sample each sound is 16000 bytes. The limit applies to each sound and not to
  // the whole file, so two of them give 20480.
  EXPECT_EQ(engine.Synthesize("11", dir / "out.vox"), 2);
  EXPECT_EQ(ReadBytes(dir / "out.vox").size(), 2 * 10240u);
}

// The steps build on one engine and must stay in this order. Synthesize gives 0 while there is no
// library, -1 when the output cannot be created and -2 when the library file has gone.
TEST(SyllableEngineLibrary, FailuresGiveTheirResults) {
  ScratchDir dir;
  LogLines log;
  CGetHypy engine;
  EXPECT_EQ(engine.Load(dir / "missing"), -1);
  EXPECT_TRUE(log.Has("Open '" + dir / "missing/NvVocLib.dat' Error."));
  // Synthesis tries the remembered folder again and writes nothing without it.
  EXPECT_EQ(engine.Synthesize("123", dir / "out.wav"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));

  std::filesystem::create_directory(dir / "missing");
  SmallLibrary().WriteTo(dir / "missing");
  // No new Load is needed: the engine finds the library now present in the folder it remembered,
  // so the failure left is the output path.
  EXPECT_EQ(engine.Synthesize("123", dir / "no/such/dir/out.wav"), -1);
  EXPECT_TRUE(log.Has("Create '" + dir / "no/such/dir/out.wav' failed!"));
  // Loaded once and kept: a later folder does not replace it.
  EXPECT_EQ(engine.Load(dir / "elsewhere"), 0);
  std::filesystem::remove(dir / "missing/NvVocLib.dat");
  // What Load keeps is not enough to speak: Synthesize goes back to the library file for the
  // sounds.
  EXPECT_EQ(engine.Synthesize("123", dir / "out.wav"), -2);
}

TEST(VocLibReader, RefusesLibrariesWhoseIndexDoesNotFit) {
  std::vector<uint8_t> good = SmallLibrary().Bytes();
  // The untouched library has to parse, so each refusal below is due to its one change.
  ASSERT_TRUE(ParseVocLib(good));
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 100);
  EXPECT_FALSE(ParseVocLib(truncated));
  std::vector<uint8_t> manyEntries = good;
  PutLe32(manyEntries.data(), 0x10000000);
  EXPECT_FALSE(ParseVocLib(manyEntries));
  std::vector<uint8_t> longData = good;
  // Adding the size of the whole file makes the stated length run past the end, whatever it was
  // before.
  PutLe32(longData.data() + 8, GetLe32(good.data() + 8) + static_cast<uint32_t>(good.size()));
  EXPECT_FALSE(ParseVocLib(longData));
}

TEST(VocLibReader, LeavesOutSoundsBeyondTheVoiceData) {
  std::vector<uint8_t> bytes = SmallLibrary().Bytes();
  size_t count = GetLe32(bytes.data());
  PutLe32(bytes.data() + kLibHeaderBytes + kNameBytes + 4, 0xFFFFFFF0);  // the first entry's length
  std::optional<VocLibIndex> lib = ParseVocLib(bytes);
  ASSERT_TRUE(lib);
  // One bad entry costs only its own sound, not the library: 13 names and 14 readings make 27
  // entries, and 26 sounds remain.
  EXPECT_EQ(lib->sounds.size(), count - 1);
}

}  // namespace
}  // namespace vz::test
