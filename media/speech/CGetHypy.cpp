/*
 * Speaks GBK text by joining recorded syllables from a library file. Syllables walks the bytes and
 * turns characters into sound names; Synthesize looks each name up in the parsed library and
 * copies its bytes from disk to the output. The library must be parsed first, by Load or by the
 * first Synthesize, and lock_ guards that step and the lookups.
 */
#include "media/speech/CGetHypy.h"

#include <cstdio>
#include <memory>

#include "engine/Host.h"
#include "media/VocFile.h"
#include "platform/CodePage.h"

namespace vz {

namespace {

constexpr const char* kLibName = "NvVocLib.dat";
// A sound longer than this (1.28 s) is cut: no syllable lasts that long.
constexpr uint32_t kMaxSoundBytes = 10240;
// Bytes up to here are single-byte characters; GBK lead bytes lie above.
constexpr uint8_t kLastSingleByte = 160;
constexpr uint8_t kLastCellTrail = 0xFE;

const char* const kMute = "mute";

// Closes the files on every return path of Synthesize.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsDigit(std::string_view t, size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

// The syllables of the single-byte character at i; its neighbours decide
// how signs and points are read.
void WalkSingleByte(std::string_view t, size_t i, std::vector<std::string>& out) {
  char c = t[i];
  bool digitBefore = i > 0 && IsDigit(t, i - 1);
  bool digitAfter = IsDigit(t, i + 1);
  switch (c) {
    case '!':
    case '?':
      out.insert(out.end(), 2, kMute);
      return;
    case ',':
    case ':':
    case ';':
      out.push_back(kMute);
      return;
    case '+':
      // "+5" at the start reads ZHENG4, while "3+5" or a sign with no digit after it reads JIA1;
      // '-' follows the same rule.
      out.push_back(!digitBefore && digitAfter ? "ZHENG4" : "JIA1");
      return;
    case '-':
      out.push_back(!digitBefore && digitAfter ? "FU4" : "JIAN3");
      return;
    case '.':
      // "3.5" reads DIAN3. In "..." the first two points add nothing and the last adds one pause.
      if (digitBefore && digitAfter) {
        out.push_back("DIAN3");
      } else if (i + 1 >= t.size() || t[i + 1] != '.') {
        out.push_back(kMute);
      }
      return;
    default:
      // Letters are folded to upper case to form one-character names; characters such as spaces
      // add nothing.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out.emplace_back(1, c);
  }
}

// Full-width digits and letters of GB2312 as their ASCII names; empty for
// other characters.
std::string FullWidthName(uint8_t lead, uint8_t trail) {
  // Trail 0xC7, for example, is 0xC5 + 2 and gives "3".
  if (lead == 0xA2 && trail >= 0xC5 && trail <= 0xCD) return std::string(1, static_cast<char>('1' + trail - 0xC5));
  if (lead != 0xA3) return {};
  if (trail >= 0xB0 && trail <= 0xB9) return std::string(1, static_cast<char>('0' + trail - 0xB0));
  if (trail >= 0xC1 && trail <= 0xDA) return std::string(1, static_cast<char>('A' + trail - 0xC1));
  if (trail >= 0xE1 && trail <= 0xFA) return std::string(1, static_cast<char>('A' + trail - 0xE1));
  return {};
}

// "，" "：" "；" "。" "？" "！" "．" in GBK.
bool IsFullWidthPause(uint8_t lead, uint8_t trail) {
  if (lead == 0xA1) return trail == 0xA3;
  return lead == 0xA3 && (trail == 0xAC || trail == 0xBA || trail == 0xBB || trail == 0xBF || trail == 0xA1 ||
                          trail == 0xAE);
}

// The word literals are converted once so that they compare byte for byte with GBK text.
std::string Gbk(std::string_view utf8) {
  std::string out;
  ConvertText(utf8, "UTF-8", "GBK", out);
  return out;
}

}  // namespace

CGetHypy::CGetHypy() {
  // `first` tells whether the syllable belongs to the first or the second hanzi of the word.
  const struct {
    const char* word;
    const char* syllable;
    bool first;
  } kWords[] = {
      {"重庆", "CHONG2", true}, {"重新", "CHONG2", true}, {"银行", "HANG2", false}, {"阿胶", "E1", true},
      {"你好", "NI2", true},    {"大厦", "SHA4", false},  {"商厦", "SHA4", false},  {"广厦", "SHA4", false},
      {"空调", "TIAO2", false}, {"家长", "ZHANG3", false},
  };
  for (const auto& w : kWords) duoyin_.push_back({Gbk(w.word), w.syllable, w.first});
}

int CGetHypy::Load(const std::string& folder) {
  std::lock_guard lock(lock_);
  if (lib_) return 0;
  // The folder is kept even if loading fails, so that Synthesize can try again later.
  folder_ = folder;
  return LoadLocked();
}

bool CGetHypy::IsLoaded() {
  std::lock_guard lock(lock_);
  return lib_.has_value();
}

// The caller holds lock_. An unreadable file and one that does not parse both leave lib_ empty and
// return -1.
int CGetHypy::LoadLocked() {
  libPath_ = folder_;
  if (!libPath_.empty() && !libPath_.ends_with('/') && !libPath_.ends_with('\\')) libPath_ += '/';
  libPath_ = LocalPath(libPath_ + kLibName);
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(libPath_);
  if (bytes) lib_ = ParseVocLib(*bytes);
  if (!lib_) {
    WriteLog(Format("Open '%s' Error.", libPath_.c_str()));
    return -1;
  }
  return 0;
}

// The syllable of the hanzi at i: a polyphonic word's reading, else its
// pinyin record; empty when neither knows it.
std::string CGetHypy::HanziSyllable(std::string_view t, size_t i) const {
  for (const DuoyinZi& d : duoyin_) {
    // A word's second hanzi needs two bytes before it; without this test i - 2 would wrap around.
    if (!d.first && i < 2) continue;
    // For the second hanzi the comparison starts one character back: with the word at byte 0 and i
    // at 2, bytes 0 to 3 are compared. Near the end of the text substr gives fewer bytes, which
    // cannot match.
    if (t.substr(d.first ? i : i - 2, 4) == d.word) return d.syllable;
  }
  auto lead = static_cast<uint8_t>(t[i]);
  auto trail = static_cast<uint8_t>(t[i + 1]);
  if (trail > kLastCellTrail) return {};
  // Records are numbered row by row. WalkDoubleByte has already turned away leads below
  // kFirstHanziLead, so the row is not negative.
  size_t record = static_cast<size_t>(lead - kFirstHanziLead) * kCellsPerRow + (trail - kFirstCellTrail);
  return lib_->PinyinRecord(record);
}

void CGetHypy::WalkDoubleByte(std::string_view t, size_t i, std::vector<std::string>& out) const {
  auto lead = static_cast<uint8_t>(t[i]);
  auto trail = static_cast<uint8_t>(t[i + 1]);
  // A low trail byte means this is no double-byte character: the lead is dropped and the trail is
  // read by itself.
  if (trail <= kLastSingleByte) return WalkSingleByte(t, i + 1, out);
  if (std::string name = FullWidthName(lead, trail); !name.empty()) return out.push_back(name);
  // Full-width digits and letters have to be taken out before this test, because any lead below
  // kFirstHanziLead ends as a pause here.
  if (IsFullWidthPause(lead, trail) || lead < kFirstHanziLead) return out.push_back(kMute);
  if (std::string name = HanziSyllable(t, i); !name.empty()) out.push_back(name);
}

std::vector<std::string> CGetHypy::Syllables(std::string_view gbk) {
  std::lock_guard lock(lock_);
  std::vector<std::string> out;
  if (!lib_) return out;
  // The cut may split a double-byte character; the bounds check below then drops its lead byte.
  std::string_view t = gbk.substr(0, kMaxSpokenBytes);
  for (size_t i = 0; i < t.size(); ++i) {
    if (static_cast<uint8_t>(t[i]) <= kLastSingleByte) {
      WalkSingleByte(t, i, out);
    } else if (i + 1 < t.size()) {  // a lead byte cut off at the end gives nothing
      WalkDoubleByte(t, i, out);
      ++i;
    }
  }
  return out;
}

// Returns the number of syllable names, counting those without a sound; 0 also when the library
// cannot be loaded, in which case no output is created. -1 means the output cannot be created, -2
// that the library file cannot be reopened.
int CGetHypy::Synthesize(std::string_view gbk, const std::string& path) {
  {
    // The block ends before Syllables, which takes lock_ itself.
    std::lock_guard lock(lock_);
    if (!lib_ && LoadLocked() != 0) return 0;
  }
  std::vector<std::string> names = Syllables(gbk);
  std::string local = LocalPath(path);
  FilePtr out(std::fopen(local.c_str(), "wb"));
  if (!out) {
    WriteLog(Format("Create '%s' failed!", path.c_str()));
    return -1;
  }
  bool wave = path.ends_with(".wav") || path.ends_with(".WAV");
  if (wave) {
    // Holds the place of the final header, as the data size is not known yet. Other extensions get
    // bare sound bytes.
    std::vector<uint8_t> header = WaveHeader(18, kWaveALaw, 0);
    std::fwrite(header.data(), 1, header.size(), out.get());
  }
  // Each call opens its own handle, so calls do not disturb each other's read position.
  FilePtr lib(std::fopen(libPath_.c_str(), "rb"));
  if (!lib) {
    WriteLog(Format("Open '%s' Error.", libPath_.c_str()));
    return -2;
  }
  uint32_t written = 0;
  std::vector<uint8_t> sound;
  for (const std::string& name : names) {
    VocLibSound where;
    {
      // The entry is copied under the lock, which is released before the file copying.
      std::lock_guard lock(lock_);
      auto it = lib_->sounds.find(name);
      if (it == lib_->sounds.end()) continue;
      where = it->second;
    }
    sound.resize(std::min(where.length, kMaxSoundBytes));
    std::fseek(lib.get(), static_cast<long>(lib_->dataBase) + where.offset, SEEK_SET);
    // After a short read only the bytes obtained are written and counted.
    size_t got = std::fread(sound.data(), 1, sound.size(), lib.get());
    written += static_cast<uint32_t>(std::fwrite(sound.data(), 1, got, out.get()));
  }
  if (wave) {
    // Built with the same fmt size of 18, this header is as long as the first one and overwrites
    // it exactly, leaving the sound untouched.
    std::vector<uint8_t> header = WaveHeader(18, kWaveALaw, written);
    std::fseek(out.get(), 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), out.get());
  }
  return static_cast<int>(names.size());
}

CGetHypy& SharedHypy() {
  // Built on the first call; the language makes this initialization thread-safe.
  static CGetHypy engine;
  return engine;
}

}  // namespace vz
