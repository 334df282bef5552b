// Regular-expression built-ins over PCRE2 (8-bit): match with groups,
// replace a number of matches, split at matches. Patterns are compiled at
// every run with the engine's default options; a pattern that does not
// compile finds no match.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/TagBuiltin.h"
#include "engine/builtins/CoreBuiltins.h"

namespace vz {

namespace {

struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

PCRE2_SPTR Bytes(std::string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

// One compiled pattern with its match data.
class Regex {
 public:
  explicit Regex(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(Bytes(pattern), pattern.size(), 0, &error, &offset, nullptr));
    if (code_) data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
  }
  bool ok() const { return code_ && data_; }

  // Matches subject from byte offset start; returns the number of group
  // pairs set (highest group that took part + 1), 0 for no match or error.
  int Match(std::string_view subject, size_t start, uint32_t options = 0) {
    if (!ok() || start > subject.size()) return 0;
    int rc = pcre2_match(code_.get(), Bytes(subject), subject.size(), start, options, data_.get(), nullptr);
    return rc > 0 ? rc : 0;
  }
  size_t Start(int group) const { return pcre2_get_ovector_pointer(data_.get())[2 * group]; }
  size_t End(int group) const { return pcre2_get_ovector_pointer(data_.get())[2 * group + 1]; }

  // pcre2_substitute with the output grown to whatever it needs; nothing on
  // an engine error (a bad group reference in the replacement, say).
  std::optional<std::string> Substitute(std::string_view subject, std::string_view replacement, uint32_t options) {
    options |= PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string out(subject.size() + replacement.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      PCRE2_SIZE size = out.size();
      int rc = pcre2_substitute(code_.get(), Bytes(subject), subject.size(), 0, options, data_.get(), nullptr,
                                Bytes(replacement), replacement.size(),
                                reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
      if (rc >= 0) {
        out.resize(size);
        return out;
      }
      if (rc != PCRE2_ERROR_NOMEMORY) return std::nullopt;
      out.assign(size, '\0');  // size now holds the length it needs
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
};

// text in, start in, pattern in, groups out. Groups that did not take part
// leave their key unset.
class TagEreg final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0) || !IsText(2) || IntArg(1) < 0) return 0;
    std::string text = TextArg(0);  // copied: groups may be the same variable
    Regex re(TextArg(2));
    int pairs = re.Match(text, static_cast<size_t>(IntArg(1)));
    if (pairs == 0) return 0;
    for (int i = 0; i < pairs; ++i) {
      if (re.Start(i) == PCRE2_UNSET) continue;
      SetIndexedText(Arg(3), i, std::string_view(text).substr(re.Start(i), re.End(i) - re.Start(i)));
    }
    return static_cast<int32_t>(re.Start(0) + 1);
  }
};

// text in/out, pattern in, replacement in, count in. A count below 0
// replaces every match, 0 none; replacements use the engine's "$1" syntax.
class TagEregRepl final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0) || !IsText(1)) return 0;
    Regex re(TextArg(1));
    if (!re.ok()) return 0;
    std::string text = TextArg(0);
    std::string replacement = TextArg(2);
    int32_t count = IntArg(3);
    std::optional<std::string> out = count < 0 ? re.Substitute(text, replacement, PCRE2_SUBSTITUTE_GLOBAL)
                                               : ReplaceFirst(re, text, replacement, count);
    if (!out) return 0;
    Arg(0).SetText(*out);
    return 1;
  }

 private:
  // The first count matches, each replaced through the engine on its own
  // match; after an empty match one byte is copied before the search goes
  // on, so the loop always advances.
  static std::optional<std::string> ReplaceFirst(Regex& re, const std::string& text,
                                                 const std::string& replacement, int32_t count) {
    std::string out;
    size_t copied = 0;
    size_t from = 0;
    for (int32_t done = 0; done < count && re.Match(text, from); ++done) {
      std::optional<std::string> piece = re.Substitute(
          text, replacement, PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY);
      if (!piece) return std::nullopt;
      out.append(text, copied, re.Start(0) - copied);
      out += *piece;
      copied = from = re.End(0);
      if (re.Start(0) == re.End(0)) {
        if (from >= text.size()) break;
        out += text[from];
        copied = ++from;
      }
    }
    out.append(text, copied);
    return out;
  }
};

// text in, pattern in, pieces out. An empty match at the piece's own start
// or at the end of the text is no split point (the search moves on one
// byte), so a pattern like "x*" splits between bytes and never loops or
// yields endless empty pieces.
class TagEregSplit final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0) || !IsText(1) || Arg(2).isConst) return 0;
    std::string text = TextArg(0);  // copied: pieces may be the same variable
    Regex re(TextArg(1));
    int32_t pieces = 0;
    size_t piece = 0;
    size_t from = 0;
    while (re.Match(text, from)) {
      size_t start = re.Start(0);
      size_t end = re.End(0);
      if (start == end && (start == piece || start == text.size())) {
        from = start + 1;
        continue;
      }
      SetIndexedText(Arg(2), pieces++, std::string_view(text).substr(piece, start - piece));
      piece = from = end;
    }
    SetIndexedText(Arg(2), pieces++, std::string_view(text).substr(piece));
    return pieces;
  }
};

const TagBuiltinEntry kRegexBuiltins[] = {
    {"Ereg(", Make<TagEreg>},
    {"EregRepl(", Make<TagEregRepl>},
    {"EregSplit(", Make<TagEregSplit>},
};

}  // namespace

void RegisterRegexBuiltins() { RegisterBuiltins(kRegexBuiltins); }

}  // namespace vz
