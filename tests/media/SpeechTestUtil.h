// Helpers for the speech tests: a small voice library made of tones, whose
// pinyin table knows only the characters a test names, and text in GBK.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "media/MediaTestUtil.h"
#include "media/speech/VocLib.h"
#include "platform/CodePage.h"

namespace vz::test {

inline std::string Gbk(const std::string& utf8) {
  std::string out;
  ConvertText(utf8, "UTF-8", "GBK", out);
  return out;
}

// Makes a code page the system code page while it lives (scripts of the
// tests are UTF-8 whatever the locale of the test run).
struct CodePageScope {
  explicit CodePageScope(const char* name) { EXPECT_TRUE(SetSystemCodePage(name)); }
  ~CodePageScope() { SetSystemCodePage(""); }
};

// The pinyin record index of one GB2312 hanzi given in UTF-8.
inline size_t PinyinIndex(const std::string& hanzi) {
  std::string gb = Gbk(hanzi);
  return static_cast<size_t>(static_cast<uint8_t>(gb[0]) - kFirstHanziLead) * kCellsPerRow +
         (static_cast<uint8_t>(gb[1]) - kFirstCellTrail);
}

// A library whose every sound is a tone of `samples` samples, a different
// pitch per name, except "mute", which is silence.
struct ToneLibrary {
  std::map<std::string, std::string> readings;  // hanzi (UTF-8) -> syllable
  std::vector<std::string> names;               // further names with a sound
  size_t samples = 1600;

  std::vector<uint8_t> Bytes() const {
    std::vector<std::string> table(72 * kCellsPerRow);
    std::vector<std::string> all = names;
    for (const auto& [hanzi, syllable] : readings) {
      table[PinyinIndex(hanzi)] = syllable;
      all.push_back(syllable);
    }
    std::vector<VocLibEntry> entries;
    double hz = 300;
    for (const std::string& name : all) {
      std::vector<int16_t> sound = name == "mute" ? Silence(samples) : Tone(samples, hz += 37);
      entries.push_back({name, ALawBytes(sound)});
    }
    return BuildVocLib(entries, table);
  }
  void WriteTo(const std::string& folder) const { WriteBytes(folder + "/NvVocLib.dat", Bytes()); }
};

}  // namespace vz::test
