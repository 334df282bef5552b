// Code page conversions over glibc iconv, and case conversion of texts in the
// system code page.
//
// Texts in scripts are byte strings in the system code page: the CODE_PAGE
// setting when the configuration gave one, else the character set of the
// process's locale. The setting is guarded by a lock; every conversion opens
// its own converter, so all functions may be called from any thread.
#pragma once
#include <string>
#include <string_view>

namespace vz {

// Makes name (an iconv code set such as "GBK" or "UTF-8") the system code
// page; an empty name goes back to the locale's character set. Returns false,
// changing nothing, when iconv does not know the name.
bool SetSystemCodePage(std::string_view name);
// The system code page as an iconv code set name.
std::string SystemCodePage();

// Converts in from code set `from` to code set `to` into out (replaced).
// Input bytes that are invalid in `from` are skipped, an incomplete sequence
// at the end is dropped. Returns true when everything converted; false when
// bytes were skipped or a converter could not be opened (out then holds what
// did convert).
bool ConvertText(std::string_view in, const char* from, const char* to, std::string& out);

// The same with the system code page on one side. Characters the system code
// page cannot hold become '?' on the way in.
bool SystemToCodeSet(std::string_view in, const char* to, std::string& out);
bool CodeSetToSystem(std::string_view in, const char* from, std::string& out);

// Upper- or lower-cases a text of the system code page character by
// character through the Unicode case tables, so that multi-byte characters
// survive; bytes that are not valid characters, and characters whose other
// case the code page cannot hold, stay as they are.
std::string ChangeCase(std::string_view text, bool upper);

}  // namespace vz
