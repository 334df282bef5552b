// vuzir-make-voclib: makes the voice library NvVocLib.dat of the syllable
// speech engine.
//
// Usage: vuzir-make-voclib [--unihan FILE] DIR
//   The pinyin table gives every GB2312 hanzi its first Mandarin reading
//   from the Unihan kMandarin field (FILE, bzip2-compressed as Debian's
//   unicode-data package ships it), as an upper-case syllable with its tone
//   digit ("ZHANG3", "LV4"; 5 for the neutral tone). espeak-ng speaks every
//   syllable the table uses, the digits, the letters and the operator words;
//   "mute" is a pause. The sounds are 8000 Hz A-law, trimmed of the silence
//   around them so that joined syllables sound like speech.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/G711.h"
#include "media/speech/Espeak.h"
#include "media/speech/VocLib.h"
#include "platform/CodePage.h"

namespace vz {
namespace {

constexpr const char* kDefaultUnihan = "/usr/share/unicode/Unihan_Readings.txt.bz2";
constexpr int kHanziRows = 0xF7 - kFirstHanziLead + 1;
// Samples below this level count as silence when trimming; 10 ms of margin
// keeps the soft onsets of s, f and h.
constexpr int kSilenceLevel = 300;
constexpr size_t kTrimMargin = 80;
// The pause between sentences and after commas: 250 ms.
constexpr size_t kMuteSamples = 2000;
constexpr uint8_t kALawSilence = 0xD5;

// Vowels with tone marks as Unihan writes them: the plain letter and the tone.
struct ToneMark {
  char32_t mark;
  char letter;
  int tone;
};
constexpr ToneMark kToneMarks[] = {
    {U'ā', 'A', 1}, {U'á', 'A', 2}, {U'ǎ', 'A', 3}, {U'à', 'A', 4}, {U'ē', 'E', 1}, {U'é', 'E', 2},
    {U'ě', 'E', 3}, {U'è', 'E', 4}, {U'ī', 'I', 1}, {U'í', 'I', 2}, {U'ǐ', 'I', 3}, {U'ì', 'I', 4},
    {U'ō', 'O', 1}, {U'ó', 'O', 2}, {U'ǒ', 'O', 3}, {U'ò', 'O', 4}, {U'ū', 'U', 1}, {U'ú', 'U', 2},
    {U'ǔ', 'U', 3}, {U'ù', 'U', 4}, {U'ǖ', 'V', 1}, {U'ǘ', 'V', 2}, {U'ǚ', 'V', 3}, {U'ǜ', 'V', 4},
    {U'ü', 'V', 0}, {U'ê', 'E', 0}, {U'ḿ', 'M', 2}, {U'ń', 'N', 2}, {U'ň', 'N', 3}, {U'ǹ', 'N', 4},
};

std::u32string ToUtf32(std::string_view utf8) {
  std::string bytes;
  ConvertText(utf8, "UTF-8", "UTF-32LE", bytes);
  std::u32string out(bytes.size() / 4, 0);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// "zhōng" -> "ZHONG1"; empty when a letter is not pinyin.
std::string SyllableName(std::string_view reading) {
  std::string name;
  int tone = 5;
  for (char32_t c : ToUtf32(reading)) {
    if (c >= U'a' && c <= U'z') {
      name += static_cast<char>(c - U'a' + 'A');
      continue;
    }
    const ToneMark* found = nullptr;
    for (const ToneMark& t : kToneMarks)
      if (t.mark == c) found = &t;
    if (!found) return {};
    name += found->letter;
    if (found->tone) tone = found->tone;
  }
  return name.empty() ? name : name + std::to_string(tone);
}

// Code point -> first kMandarin reading.
std::map<char32_t, std::string> ReadMandarin(const std::string& unihan) {
  std::map<char32_t, std::string> readings;
  std::string command = "bzip2 -dc '" + unihan + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return readings;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    unsigned code = 0;
    char field[32], reading[64];
    if (std::sscanf(line, "U+%x\t%31s\t%63s", &code, field, reading) == 3 && std::strcmp(field, "kMandarin") == 0)
      readings[code] = reading;
  }
  pclose(pipe);
  return readings;
}

// The syllable of every GB2312 hanzi cell (empty for empty cells).
std::vector<std::string> PinyinTable(const std::map<char32_t, std::string>& mandarin, int* hanzi, int* missing) {
  std::vector<std::string> table;
  for (int row = 0; row < kHanziRows; ++row) {
    for (int cell = 0; cell < kCellsPerRow; ++cell) {
      char gb[2] = {static_cast<char>(kFirstHanziLead + row), static_cast<char>(kFirstCellTrail + cell)};
      std::u32string code;
      std::string utf8;
      if (ConvertText(std::string_view(gb, 2), "GB2312", "UTF-8", utf8)) code = ToUtf32(utf8);
      std::string name;
      if (code.size() == 1) {
        ++*hanzi;
        auto it = mandarin.find(code[0]);
        if (it != mandarin.end()) name = SyllableName(it->second);
        if (name.empty()) ++*missing;
      }
      table.push_back(name);
    }
  }
  return table;
}

std::vector<uint8_t> TrimmedALaw(const std::vector<int16_t>& samples) {
  size_t first = 0, last = samples.size();
  while (first < last && std::abs(samples[first]) < kSilenceLevel) ++first;
  while (last > first && std::abs(samples[last - 1]) < kSilenceLevel) --last;
  first = first > kTrimMargin ? first - kTrimMargin : 0;
  last = std::min(samples.size(), last + kTrimMargin);
  std::vector<uint8_t> out;
  for (size_t i = first; i < last; ++i) out.push_back(EncodeALaw(samples[i]));
  return out;
}

// What espeak-ng is given for one library name.
struct SpokenName {
  std::string name;
  std::string text;
  bool chinese;
};

std::vector<SpokenName> NamesToSpeak(const std::vector<std::string>& table) {
  std::vector<SpokenName> names;
  std::set<std::string> syllables(table.begin(), table.end());
  syllables.erase("");
  // The operator words are syllables the table may not use.
  for (const char* word : {"JIA1", "ZHENG4", "JIAN3", "FU4", "DIAN3"}) syllables.insert(word);
  for (const std::string& s : syllables) {
    std::string text;
    for (char c : s) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back({s, text, true});
  }
  const char* digits[] = {"ling2", "yi1", "er4", "san1", "si4", "wu3", "liu4", "qi1", "ba1", "jiu3"};
  for (int d = 0; d < 10; ++d) names.push_back({std::to_string(d), digits[d], true});
  // Letters keep their English names, as Chinese speakers read them.
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back({std::string(1, c), std::string(1, c), false});
  return names;
}

int Run(const std::string& unihan, const std::string& dir) {
  auto started = std::chrono::steady_clock::now();
  if (int32_t result = StartEspeak(); result != 0) {
    std::fprintf(stderr, "vuzir-make-voclib: espeak-ng cannot start (0x%x)\n", static_cast<unsigned>(result));
    return 1;
  }
  std::map<char32_t, std::string> mandarin = ReadMandarin(unihan);
  if (mandarin.empty()) {
    std::fprintf(stderr, "vuzir-make-voclib: no kMandarin readings in %s\n", unihan.c_str());
    return 1;
  }
  int hanzi = 0, missing = 0;
  std::vector<std::string> table = PinyinTable(mandarin, &hanzi, &missing);
  std::vector<VocLibEntry> entries;
  for (const SpokenName& n : NamesToSpeak(table)) {
    std::vector<int16_t> samples;
    if (int32_t result = EspeakToSamples(n.text, n.chinese, samples); result != 0) {
      std::fprintf(stderr, "vuzir-make-voclib: espeak-ng failed on '%s' (0x%x)\n", n.text.c_str(),
                   static_cast<unsigned>(result));
      return 1;
    }
    entries.push_back({n.name, TrimmedALaw(samples)});
  }
  entries.push_back({"mute", std::vector<uint8_t>(kMuteSamples, kALawSilence)});
  std::string path = dir + "/NvVocLib.dat";
  std::vector<uint8_t> bytes = BuildVocLib(entries, table);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "vuzir-make-voclib: cannot write %s\n", path.c_str());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("vuzir-make-voclib: %s: %zu sounds, %d hanzi (%d without a reading), %zu bytes, %.1f s\n", path.c_str(),
              entries.size(), hanzi, missing, bytes.size(), seconds);
  return missing == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vz

int main(int argc, char** argv) {
  std::string unihan = vz::kDefaultUnihan;
  int i = 1;
  if (argc > 2 && std::strcmp(argv[1], "--unihan") == 0) {
    unihan = argv[2];
    i = 3;
  }
  if (argc - i != 1) {
    std::fprintf(stderr, "Usage: %s [--unihan FILE] DIR\n", argv[0]);
    return 64;
  }
  return vz::Run(unihan, argv[i]);
}
