/*
 * Tests prefixes and substrings without regard to case, trims blanks, and cuts host, port or
 * database name out of longer texts. The functions keep no state; the view TrimBlanks returns
 * points into the caller's text, which must outlive it.
 */
#include "data/DbText.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vz {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // The casts matter: std::tolower is undefined for a negative char, which bytes above 127 become
  // where char is signed.
  auto eq = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), eq) != text.end();
}

std::string_view TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

void SplitHostPort(const std::string& text, unsigned defaultPort, std::string* host, unsigned* port) {
  size_t colon = text.find(':');
  *host = text.substr(0, colon);
  *port = defaultPort;
  if (colon == std::string::npos) return;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // The number must run to the end of the text: "db1:3307" gives 3307, while "db1:33x" and "db1:"
  // keep the default.
  auto [ptr, ec] = std::from_chars(text.data() + colon + 1, end, value);
  if (ec == std::errc() && ptr == end) *port = value;
}

std::string UseDatabase(std::string_view useSql) {
  if (!StartsWithNoCase(useSql, "USE ")) return {};
  std::string_view name = TrimBlanks(useSql.substr(4));
  while (!name.empty() && (name.back() == ';' || name.back() == ' ')) name.remove_suffix(1);
  // The final ';' is already gone, so "USE `shop`;" is now "`shop`" and loses its first and last
  // character.
  if (name.size() >= 2 && (name.front() == '`' || name.front() == '"' || name.front() == '[')) {
    name = name.substr(1, name.size() - 2);
  }
  return std::string(name);
}

}  // namespace vz
