// Small text helpers shared by the database back-ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vz {

// Whether text starts with prefix, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool ContainsNoCase(std::string_view text, std::string_view part);
// Without leading and trailing blanks and tabs.
std::string_view TrimBlanks(std::string_view text);
// "host:port" split at the first colon; port stays defaultPort without one
// (or when the port is not a number).
void SplitHostPort(const std::string& text, unsigned defaultPort, std::string* host, unsigned* port);
// The database a "USE name" statement names (quotes and a final ';' removed).
std::string UseDatabase(std::string_view useSql);

}  // namespace vz
