// The servers shared by every test of this program: started on first use,
// stopped when the program ends.
#pragma once
#include "server/ServerProcess.h"

namespace vz::test {

inline MariaDbServer& MariaDb() {
  static MariaDbServer server;
  return server;
}

// Replaces "@H" (host:port), "@P" (password) and "@D" (folder) in a script.
inline std::string ForMariaDb(std::string text, const std::string& dir) {
  auto put = [&](const std::string& mark, const std::string& value) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  };
  put("@H", MariaDb().Host());
  put("@P", MariaDbServer::kPassword);
  put("@D", dir);
  return text;
}

}  // namespace vz::test
