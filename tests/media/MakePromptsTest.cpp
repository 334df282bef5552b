// tools/make-prompts gives every word file number reading asks for, as
// 8000 Hz mono A-law wave files.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/MediaTestUtil.h"
#include "media/NumberReading.h"

namespace vz::test {
namespace {

// From the source tree, wherever the test runs (__FILE__ may be relative).
std::string ToolPath() { return std::string(VUZIR_SOURCE_DIR) + "/tools/make-prompts"; }

// Runs the tool once into a scratch folder, then asks NumberWords which words it would say and
// looks for a file for each. The expected list thus comes from the reading code itself, and a word
// newly produced for one of these inputs fails here until the tool makes its file.
TEST(MakePrompts, WritesEveryWordNumberReadingUses) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0 || !HaveSox())
    GTEST_SKIP() << "espeak-ng or sox is not installed";
  ScratchDir dir;
  std::string command = "'" + ToolPath() + "' --ext .wav '" + (dir / "voice") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  struct Input {
    const char* text;
    int type;
  };
  // Together these use every word of both languages.
  const Input inputs[] = {{"1234567890.5", 0}, {"100010000", 0}, {"1000000000", 0}, {"12.345", 1},
                          {"2014-10-21", 3},   {"23:45:06", 4},  {"1:02:03", 5},     {"6789", 2}};
  // The same inputs go through both languages. One that has no reading in a language, such as an
  // English date, makes NumberWords return false and adds nothing.
  for (bool english : {false, true}) {
    std::string lang = english ? "en" : "zh";
    std::vector<std::string> used;
    for (const Input& in : inputs) {
      std::vector<std::string> words;
      if (NumberWords(in.text, in.type, english, &words)) used.insert(used.end(), words.begin(), words.end());
    }
    // The inputs reach only some of the English number files, so 0 to 20, the tens up to 90 and
    // the joining words are listed outright.
    if (english) {
      for (int n = 0; n <= 20; ++n) used.push_back(std::to_string(n));
      for (int t = 30; t <= 90; t += 10) used.push_back(std::to_string(t));
      for (const char* w : {"hundred", "and", "thousand", "million", "billion", "dian", "yuan"}) used.push_back(w);
    }
    for (const std::string& w : used) {
      std::string path = dir / ("voice/" + lang + "/" + w + ".wav");
      // ReadSamples gives no samples for a file it cannot read, so the first check also catches a
      // missing one.
      int format = -1;
      EXPECT_FALSE(ReadSamples(path, &format).empty()) << path;
      EXPECT_EQ(format, kVocALaw) << path;
    }
  }
  // NumberWords never names these fixed prompts, so they are checked by name, and only for being
  // there.
  for (const char* prompt : {"welcome", "menu", "goodbye", "record-after-tone", "timeout"}) {
    EXPECT_TRUE(std::filesystem::exists(dir / ("voice/zh/" + std::string(prompt) + ".wav"))) << prompt;
    EXPECT_TRUE(std::filesystem::exists(dir / ("voice/en/" + std::string(prompt) + ".wav"))) << prompt;
  }
  ExpectSoxReads(dir / "voice/zh/xiaoshi.wav");
}

}  // namespace
}  // namespace vz::test
