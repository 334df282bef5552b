// Character classes and trimming shared by the expression compiler, the
// statement compiler and the debugger's view of a statement.
#pragma once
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

}  // namespace vz
