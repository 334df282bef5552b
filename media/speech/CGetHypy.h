// The syllable speech engine: Chinese text (GBK) becomes a list of syllable
// names through the voice library's pinyin table and a small table of
// polyphonic words, and the syllables' sounds are copied from the library
// into one A-law voice file.
//
// One engine serves the whole process (SharedHypy); it loads its library
// once, by the first request, and keeps it until exit. Every thread may use
// it: loading and index lookups take the engine's lock, and each synthesis
// reads the sounds through a file handle of its own.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/speech/VocLib.h"

namespace vz {

// Texts longer than this are cut to their first 2048 bytes.
constexpr size_t kMaxSpokenBytes = 2048;

class CGetHypy {
 public:
  CGetHypy();

  // Loads NvVocLib.dat from the folder unless a library is loaded already;
  // remembers the folder for later loads. 0, or -1 when the library cannot
  // be opened or read.
  int Load(const std::string& folder);
  bool IsLoaded();

  // The syllable names of the text's first 2048 bytes, in speaking order
  // (what Synthesize copies; names the library lacks included).
  std::vector<std::string> Syllables(std::string_view gbk);

  // Writes the syllables' sounds into the file at `path`, a wave file when
  // the name ends in ".wav" or ".WAV", else bare A-law bytes. Returns the
  // number of syllables; 0 without a library (nothing written); -1 when the
  // file cannot be created; -2 when the library cannot be opened.
  int Synthesize(std::string_view gbk, const std::string& path);

 private:
  // A two-character word whose first or second character is read with
  // `syllable`.
  struct DuoyinZi {
    std::string word;  // 4 bytes of GBK
    std::string syllable;
    bool first;
  };
  int LoadLocked();
  std::string HanziSyllable(std::string_view text, size_t i) const;
  void WalkDoubleByte(std::string_view text, size_t i, std::vector<std::string>& out) const;

  std::mutex lock_;
  std::string folder_;
  std::string libPath_;
  std::optional<VocLibIndex> lib_;  // loaded once, never replaced
  std::vector<DuoyinZi> duoyin_;
};

// The engine all lines share.
CGetHypy& SharedHypy();

}  // namespace vz
