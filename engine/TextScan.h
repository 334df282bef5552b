// The one scanner of script text: character classes, text literals with
// their escapes, words, comments and trimming, shared by the expression
// compiler, the statement compiler and the debugger's view of a statement.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>

namespace vz {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsNameStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// A variable name: a letter or '_', then letters, digits and '_'.
inline bool IsIdentifier(std::string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// The text without leading and trailing blanks, tabs, CR and LF.
inline std::string Trim(std::string_view s) {
  auto space = [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; };
  size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// Index just past the closing quote of the text literal whose opening quote
// is text[i]; npos when the literal is not closed. Inside, a backslash
// escapes the next character. When decoded is given, the literal's content is
// appended to it with \" \\ \n \r \t decoded; other escapes stay as written.
inline size_t ScanQuoted(std::string_view text, size_t i, std::string* decoded = nullptr) {
  for (size_t j = i + 1; j < text.size(); ++j) {
    char c = text[j];
    if (c == '"') return j + 1;
    if (c == '\\' && j + 1 < text.size()) {
      char e = text[++j];
      if (!decoded) continue;
      switch (e) {
        case 'n': *decoded += '\n'; break;
        case 'r': *decoded += '\r'; break;
        case 't': *decoded += '\t'; break;
        case '"': case '\\': *decoded += e; break;
        default: *decoded += '\\'; *decoded += e; break;
      }
      continue;
    }
    if (decoded) *decoded += c;
  }
  return std::string_view::npos;
}

// Like ScanQuoted, but an unterminated literal runs to the end of the text.
inline size_t SkipQuoted(std::string_view text, size_t i) { return std::min(ScanQuoted(text, i), text.size()); }

// Index just past the word (letters, digits, '_') that starts at text[i].
inline size_t WordEnd(std::string_view text, size_t i) {
  while (i < text.size() && IsNameChar(text[i])) ++i;
  return i;
}

// Position of the first "//" or "/*" outside text literals, npos when none.
inline size_t CommentStart(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      i = SkipQuoted(text, i);
    } else if (text.substr(i, 2) == "//" || text.substr(i, 2) == "/*") {
      return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

}  // namespace vz
