/*
 * Takes script text from the system code page, or BIG5, to UTF-8, through one OpenCC converter
 * shared by the process, and then to GBK or back to the system code page as the engine needs. File
 * names skip both the BIG5 guess and the simplification, since changed characters would name
 * another file.
 */
#include "media/speech/SpeechText.h"

#include <opencc/opencc.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "engine/Host.h"
#include "platform/CodePage.h"

namespace vz {

namespace {

// The OpenCC converter, opened on first use and kept until exit.
class TagSimplifier {
 public:
  std::string Convert(const std::string& utf8) {
    std::lock_guard lock(lock_);
    // Set before the attempt, so a failed open is logged once and not repeated; every later text
    // then comes back unchanged.
    if (!tried_) {
      tried_ = true;
      converter_ = opencc_open("t2s.json");
      if (converter_ == kFailed) WriteLog(Format("OpenCC t2s.json: %s", opencc_error()));
    }
    if (converter_ == kFailed) return utf8;
    char* simplified = opencc_convert_utf8(converter_, utf8.data(), utf8.size());
    if (!simplified) return utf8;
    std::string out(simplified);
    opencc_convert_utf8_free(simplified);
    return out;
  }

 private:
  static inline const opencc_t kFailed = reinterpret_cast<opencc_t>(-1);
  std::mutex lock_;
  bool tried_ = false;
  opencc_t converter_ = kFailed;
};

TagSimplifier& Simplifier() {
  static TagSimplifier simplifier;
  return simplifier;
}

bool IsChineseCodePage(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper == "GBK" || upper == "GB2312" || upper == "CP936" || upper == "GB18030";
}

// A text that may be traditional Chinese from a BIG5 system is read as BIG5
// when it is valid BIG5 as a whole: GBK's own extension characters have such
// trail bytes too.
std::string ToUtf8(std::string_view text, bool mayBeBig5) {
  std::string utf8;
  std::string codePage = SystemCodePage();
  if (mayBeBig5 && IsChineseCodePage(codePage) && LooksLikeBig5(text) && ConvertText(text, "BIG5", "UTF-8", utf8))
    return utf8;
  ConvertText(text, codePage.c_str(), "UTF-8", utf8);
  return utf8;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

}  // namespace

// Steps by whole characters, passing the trail byte along with its lead. In B0 A1 41 the pair B0
// A1 is passed and 41 stands alone, giving false; without the skip, A1 41 would count as a BIG5
// pair. A lead byte at the very end has no trail and is not judged.
bool LooksLikeBig5(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<uint8_t>(text[i]) < 0x81) continue;
    auto trail = static_cast<uint8_t>(text[i + 1]);
    if (trail >= 0x40 && trail <= 0x7E) return true;
    ++i;
  }
  return false;
}

std::string SimplifiedUtf8(const std::string& utf8) { return Simplifier().Convert(utf8); }

std::string SpeechUtf8(std::string_view systemText, bool isFileName) {
  std::string utf8 = ToUtf8(systemText, !isFileName);
  // ASCII holds no hanzi, so such text avoids the converter and its lock.
  if (isFileName || IsAscii(utf8)) return utf8;
  return Simplifier().Convert(utf8);
}

std::string SpeechGbk(std::string_view systemText, bool isFileName) {
  std::string gbk;
  ConvertText(SpeechUtf8(systemText, isFileName), "UTF-8", "GBK", gbk);
  return gbk;
}

std::string SpeechSystemText(std::string_view systemText, bool isFileName) {
  if (isFileName) return std::string(systemText);
  std::string out;
  CodeSetToSystem(SpeechUtf8(systemText, false), "UTF-8", out);
  return out;
}

}  // namespace vz
