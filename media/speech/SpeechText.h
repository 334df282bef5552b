// Text preparation for the speech engines: scripts hold texts in the system
// code page; the syllable engine reads GBK and espeak-ng reads UTF-8.
// Traditional Chinese is made simplified first (OpenCC "t2s"), unless the
// text is a file name. Any thread may call these (OpenCC is used under a
// lock of its own).
#pragma once
#include <string>
#include <string_view>

namespace vz {

// The text as UTF-8, simplified unless `isFileName`.
std::string SpeechUtf8(std::string_view systemText, bool isFileName);
// The same as GBK for the syllable engine; characters GBK lacks are dropped.
std::string SpeechGbk(std::string_view systemText, bool isFileName);
// The text in the system code page, simplified (what card lines are given).
std::string SpeechSystemText(std::string_view systemText, bool isFileName);

// In a Chinese code page a trail byte 0x40..0x7E marks BIG5 text (code page
// 950) written by a traditional-Chinese system.
bool LooksLikeBig5(std::string_view text);
// UTF-8 text with traditional characters made simplified (OpenCC t2s);
// unchanged when OpenCC is not available.
std::string SimplifiedUtf8(const std::string& utf8);

}  // namespace vz
