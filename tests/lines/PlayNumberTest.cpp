// PlayNumber and PcPlayNumber: which words are played, from memory voices
// or through the line's number voice file, on card and virtual lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "lines/LineScriptKit.h"
#include "media/MediaTestUtil.h"

namespace vz::test {
namespace {

// Word files of distinct lengths, so a played buffer shows which words it holds.
void WriteWords(const std::string& dir, const std::vector<std::string>& words) {
  // Lengths grow by 160 samples and the pitch follows the length, so {"shi", "5"} become 800
  // samples at 380 Hz and 960 samples at 396 Hz. A word missing, doubled or out of order therefore
  // changes the joined bytes.
  size_t samples = 800;
  for (const std::string& w : words) {
    WriteWave(dir + "/" + w + ".wav", Tone(samples, 300 + static_cast<double>(samples) / 10));
    samples += 160;
  }
}

// Gives only the sample bytes that LocateWaveData finds, without the wave header, so sounds from
// different files can be joined and compared. A file with no wave data gives an empty sound.
std::vector<uint8_t> SoundOf(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  auto data = LocateWaveData(bytes);
  if (!data) return {};
  return {bytes.begin() + static_cast<std::ptrdiff_t>(data->offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(data->offset + data->size)};
}

std::vector<uint8_t> SoundOfWords(const std::string& dir, const std::vector<std::string>& words) {
  std::vector<uint8_t> out;
  for (const std::string& w : words) {
    std::vector<uint8_t> s = SoundOf(dir + "/" + w + ".wav");
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// Reads the bytes kept in the play record rather than the file on disk, which is already gone when
// the virtual line's script has run.
std::vector<uint8_t> SoundOfPlay(const TestCall::PlayRecord& play) {
  auto data = LocateWaveData(play.content);
  if (!data) return {};
  return {play.content.begin() + static_cast<std::ptrdiff_t>(data->offset),
          play.content.begin() + static_cast<std::ptrdiff_t>(data->offset + data->size)};
}

const char kSetup[] = "SetSndExt(\".wav\");\n";

// "shi" is loaded into memory on purpose: the virtual line must still build a file. "15" reads as
// ten-five, so "shi" then "5". The 4 given to Run shows up in the file name t4.wav.
TEST(PlayNumberBuiltin, VirtualLinePlaysTheNumberFileOnThePc) {
  LineScript s;
  TestCall call(kLineVirtual);
  WriteWords(s.dir.Path(), {"shi", "5"});
  ASSERT_TRUE(s.Run(s.SoundDir() + kSetup + "LoadVocFile(\"shi\", 0);\nr = PlayNumber(\"15\", 0);\n", call, 4));
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_TRUE(call.memoryPlays.empty());  // virtual lines never play from memory
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_EQ(call.plays[0].file, s.dir / "t4.wav");
  EXPECT_TRUE(call.plays[0].systemSound);
  EXPECT_EQ(SoundOfPlay(call.plays[0]), SoundOfWords(s.dir.Path(), {"shi", "5"}));
  EXPECT_FALSE(std::filesystem::exists(s.dir / "t4.wav"));
}

// "and" and "15" lie in the directory but belong to no part of this reading of 105, so the sound
// fails to match if either is picked up.
TEST(PlayNumberBuiltin, CardLineWithoutMemoryVoicesPlaysTheFileOnTheLine) {
  LineScript s;
  TestCall call;
  WriteWords(s.dir.Path(), {"1", "bai", "and", "15"});
  ASSERT_TRUE(s.Run(s.SoundDir() + kSetup + "r = PlayNumber(\"105\", 0);\n", call));
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_FALSE(call.plays[0].systemSound);
  // "0" and "5" have no files: logged and skipped.
  EXPECT_EQ(SoundOfPlay(call.plays[0]), SoundOfWords(s.dir.Path(), {"1", "bai"}));
}

TEST(PlayNumberBuiltin, CardLineJoinsMemoryVoices) {
  LineScript s;
  TestCall call;
  WriteWords(s.dir.Path(), {"shi", "2", "yuan", "3", "jiao"});
  // "12.3" as an amount reads shi, 2, yuan, 3, jiao. 3.wav is on disk but not loaded, and a memory
  // play does not fetch it. The unload comes after the play, so the recorded buffer has to hold
  // its own bytes.
  ASSERT_TRUE(s.Run(s.SoundDir() + kSetup +
                        "LoadVocFile(\"shi\", 0);\nLoadVocFile(\"2\", 1);\nLoadVocFile(\"yuan\", 0);\n"
                        "LoadVocFile(\"jiao\", 0);\nr = PlayNumber(\"12.3\", 1);\nUnloadVocFile(\"*\", 1);\n",
                    call));
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_TRUE(call.plays.empty());
  ASSERT_EQ(call.memoryPlays.size(), 1u);
  // shi whole, then 2, yuan and jiao without their first 90 bytes; "3" is not in memory.
  std::vector<uint8_t> expected = ReadBytes(s.dir / "shi.wav");
  // Memory voices are joined as whole file bytes, so the expectation is built with ReadBytes and
  // not SoundOf: the first word keeps its header.
  for (const char* w : {"2", "yuan", "jiao"}) {
    std::vector<uint8_t> b = ReadBytes(s.dir / (std::string(w) + ".wav"));
    expected.insert(expected.end(), b.begin() + 90, b.end());
  }
  EXPECT_EQ(call.memoryPlays[0], expected);
}

// A card line with the word in memory is what gives a memory play in the test above. PcPlayNumber
// must pass that by and play a file as a system sound.
TEST(PlayNumberBuiltin, PcPlayNumberOnACardLineUsesThePcFile) {
  LineScript s;
  TestCall call;
  WriteWords(s.dir.Path(), {"7"});
  ASSERT_TRUE(s.Run(s.SoundDir() + kSetup + "LoadVocFile(\"7\", 0);\nr = PcPlayNumber(\"007\", 0);\n", call));
  EXPECT_TRUE(call.memoryPlays.empty());
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_TRUE(call.plays[0].systemSound);
  EXPECT_EQ(SoundOfPlay(call.plays[0]), SoundOfWords(s.dir.Path(), {"7"}));
}

TEST(PlayNumberBuiltin, EnglishReadsFromTheEnglishDirectory) {
  LineScript s;
  TestCall call;
  std::filesystem::create_directory(s.dir / "en");
  WriteWords(s.dir / "en", {"1", "hundred", "and", "15"});
  // 115 goes in as a number, not a string, and its last two digits are one word, "15". The date
  // form gives -1 in English and adds no play, hence a single play for two calls.
  ASSERT_TRUE(s.Run("SetSndDir(\"zh\", \"\", \"" + (s.dir / "en") + "\");\n" + kSetup +
                        "SelectLan(2);\nr = PlayNumber(115, 0);\nd = PlayNumber(\"2014-10-01\", 3);\n",
                    call));
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("d"), -1);
  ASSERT_EQ(call.plays.size(), 1u);
  EXPECT_EQ(SoundOfPlay(call.plays[0]), SoundOfWords(s.dir / "en", {"1", "hundred", "and", "15"}));
}

TEST(PlayNumberBuiltin, Failures) {
  struct Case {
    const char* statement;
    int32_t result;
    const char* log;
  };
  // -1 means that no words came out, as for form 7 or month 13; -2 means that the number file
  // could not be opened. These scripts leave out kSetup, so the file name ends in .WAV.
  const Case cases[] = {
      {"r = PlayNumber(\"5\", 7);", -1, "TagPlayNumber('5'): fCount=0"},
      {"r = PlayNumber(\"2014-13-01\", 3);", -1, "fCount=0"},
      {"SetSndDir(\"/nonexistent/dir\", \"\", \"\");\nr = PlayNumber(\"5\", 0);", -2,
       "TagPlayNumber('5'): Open File error: /nonexistent/dir/t0.WAV"},
  };
  // Script, call and log are new for each case, so a log line or play from an earlier case cannot
  // satisfy a later one.
  for (const Case& c : cases) {
    LineScript s;
    TestCall call;
    LogLines log;
    ASSERT_TRUE(s.Run(std::string(c.statement) + "\n", call));
    EXPECT_EQ(s.Int("r"), c.result) << c.statement;
    EXPECT_TRUE(log.Has(c.log)) << c.statement;
    EXPECT_TRUE(call.plays.empty());
  }
}

}  // namespace
}  // namespace vz::test
