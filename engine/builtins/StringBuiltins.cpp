// String built-ins: cutting, trimming, case, bytes, overwriting, repeating,
// searching, comparing and splitting texts. Texts are byte strings that may
// hold zero bytes; every length here is a byte count.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ScriptLimits.h"
#include "engine/TagBuiltin.h"
#include "engine/builtins/CoreBuiltins.h"
#include "platform/CodePage.h"

namespace vz {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

unsigned char Folded(unsigned char c, bool ignoreCase) {
  return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

int Sign(int d) { return (d > 0) - (d < 0); }

// Returns the cut text, or nothing for a failed cut (-2).
class TagSubstr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    const std::string& text = TextArg(0);
    int64_t start = IntArg(1);
    int64_t length = std::min<int64_t>(IntArg(2), static_cast<int64_t>(text.size()) - start);
    if (!IsText(0) || start < 0 || length <= 0) {
      SetTextValue(3, "");
      return -2;
    }
    SetTextValue(3, std::string_view(text).substr(start, length));
    return 0;
  }
};

class TagTrim final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    if (int32_t r = EditableText(0)) return r;
    std::string_view t = TextArg(0);
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    Arg(0).SetText(std::string(t));
    return 0;
  }
};

class TagCaseChange : public TagBuiltin {
 public:
  static constexpr bool kOnlyComputes = true;
  TagCaseChange(const TagArgs& a, bool upper) : TagBuiltin(a), upper_(upper) {}
  int32_t run() override {
    if (int32_t r = EditableText(0)) return r;
    Arg(0).SetText(ChangeCase(TextArg(0), upper_));
    return 0;
  }

 private:
  bool upper_;
};

class TagUpper final : public TagCaseChange {
 public:
  explicit TagUpper(const TagArgs& a) : TagCaseChange(a, true) {}
};

class TagLower final : public TagCaseChange {
 public:
  explicit TagLower(const TagArgs& a) : TagCaseChange(a, false) {}
};

// Position = length reads the terminating zero.
class TagAsc final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t pos = IntArg(1);
    const std::string& t = TextArg(0);
    if (!IsText(0) || pos < 0 || static_cast<size_t>(pos) > t.size()) return -1;
    int32_t byte = static_cast<unsigned char>(t.c_str()[pos]);
    Arg(2).SetInt(byte);
    return byte;
  }
};

class TagChr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t code = IntArg(0);
    char byte = static_cast<char>(code & 0xff);
    SetTextValue(1, byte ? std::string_view(&byte, 1) : std::string_view());
    return code;
  }
};

// The source's terminating zero may be copied in as its last byte.
class TagReplstr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    if (Arg(0).isConst) return -1;
    int64_t pos = IntArg(1);
    int64_t length = IntArg(2);
    std::string source = TextArg(3);  // copied: it may be the text itself
    if (!IsText(0) || !IsText(3) || length <= 0 || pos < 0 ||
        static_cast<int64_t>(source.size()) + 1 < length ||
        pos + length > static_cast<int64_t>(TextArg(0).size())) {
      return -2;
    }
    source.push_back('\0');
    std::string text = TextArg(0);
    text.replace(pos, length, source, 0, length);
    Arg(0).SetText(text);
    return 0;
  }
};

class TagRepeatstr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    if (Arg(0).isConst) return -1;
    int64_t count = IntArg(2);
    std::string unit = IsText(1) ? TextArg(1) : std::string(1, static_cast<char>(IntArg(1) & 0xff));
    // Past the text size limit a script gets -2, not an allocation that
    // takes the process down.
    if (count <= 0 || unit.empty() || !TextSizeAllowed(static_cast<size_t>(count) * unit.size())) return -2;
    std::string out;
    out.reserve(count * unit.size());
    for (int64_t i = 0; i < count; ++i) out += unit;
    Arg(0).SetText(out);
    return 0;
  }
};

// 1-based position of pattern in text at or after byte offset from, 0 if none.
int32_t Find(std::string_view text, std::string_view pattern, size_t from) {
  size_t at = text.find(pattern, from);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

class TagStrstr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t pos = Find(TextArg(0), TextArg(1), 0);
    Arg(2).SetInt(pos);
    return pos;
  }
};

class TagStrstrEx final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int32_t start = IntArg(1);
    if (!IsText(0) || start < 0 || static_cast<size_t>(start) > TextArg(0).size()) return 0;
    int32_t pos = Find(TextArg(0), TextArg(2), start);
    Arg(3).SetInt(pos);
    return pos;
  }
};

// Whole texts compare byte-wise, the shorter first on a common prefix; a
// length compare reads like strncmp, the terminating zero included.
class TagStrcmp final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    int64_t length = IntArg(2);
    bool ignoreCase = IntArg(3) != 0;
    const std::string& a = TextArg(0);
    const std::string& b = TextArg(1);
    if (length <= 0) return Compare(a, b, std::max(a.size(), b.size()) + 1, ignoreCase);
    if (!IsText(0) || !IsText(1) || static_cast<int64_t>(a.size()) + 1 < length ||
        static_cast<int64_t>(b.size()) + 1 < length) {
      return -2;
    }
    return Compare(a, b, length, ignoreCase);
  }

 private:
  // Compares the first n bytes, reading each text's end as a zero byte and
  // stopping there.
  static int32_t Compare(const std::string& a, const std::string& b, size_t n, bool ignoreCase) {
    for (size_t i = 0; i < n; ++i) {
      bool endA = i >= a.size();
      bool endB = i >= b.size();
      unsigned char ca = endA ? 0 : Folded(a[i], ignoreCase);
      unsigned char cb = endB ? 0 : Folded(b[i], ignoreCase);
      if (ca != cb || endA != endB) return ca != cb ? Sign(ca - cb) : (endA ? -1 : 1);
      if (endA) return 0;
    }
    return 0;
  }
};

// Pieces go under integer keys 0, 1, ...; other entries of the dictionary stay.
class TagAnlyStr final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  static constexpr bool kOnlyComputes = true;
  int32_t run() override {
    if (!IsText(0) || !IsText(1)) return 0;
    std::string text = TextArg(0);  // copied: the dictionary may be the same variable
    std::string sep = TextArg(1);
    std::vector<std::string_view> pieces = Split(text, sep);
    for (size_t i = 0; i < pieces.size(); ++i) SetIndexedText(Arg(2), static_cast<int32_t>(i), pieces[i]);
    return static_cast<int32_t>(pieces.size());
  }

 private:
  static std::vector<std::string_view> Split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> pieces;
    if (sep.empty()) return {text};
    // A blank separator splits at every run of blanks and tabs, as people
    // line up columns with either.
    bool blanks = sep == " ";
    size_t from = 0;
    for (;;) {
      size_t at = blanks ? text.find_first_of(" \t", from) : text.find(sep, from);
      if (at == std::string_view::npos) break;
      pieces.push_back(text.substr(from, at - from));
      from = at + sep.size();
      while (blanks && from < text.size() && IsBlank(text[from])) ++from;
    }
    pieces.push_back(text.substr(from));
    return pieces;
  }
};

const TagBuiltinEntry kStringBuiltins[] = {
    {"Substr(", Make<TagSubstr>},       {"Trim(", Make<TagTrim>},         {"Upper(", Make<TagUpper>},
    {"Lower(", Make<TagLower>},         {"Asc(", Make<TagAsc>},           {"Chr(", Make<TagChr>},
    {"Replstr(", Make<TagReplstr>},     {"Repeatstr(", Make<TagRepeatstr>}, {"Strstr(", Make<TagStrstr>},
    {"StrstrEx(", Make<TagStrstrEx>},   {"Strcmp(", Make<TagStrcmp>},     {"AnlyStr(", Make<TagAnlyStr>},
};

}  // namespace

void RegisterStringBuiltins() { RegisterBuiltins(kStringBuiltins); }

}  // namespace vz
