// The servers shared by every test of this program: started on first use,
// stopped when the program ends.
#pragma once
#include "server/ServerProcess.h"

namespace vz::test {

inline MariaDbServer& MariaDb() {
  static MariaDbServer server;
  return server;
}

inline PostgresServer& Postgres() {
  static PostgresServer server;
  return server;
}

inline std::string Put(std::string text, const std::string& mark, const std::string& value) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// Replaces "@H" (host:port), "@P" (password) and "@D" (folder) in a script.
inline std::string ForMariaDb(const std::string& text, const std::string& dir) {
  return Put(Put(Put(text, "@H", MariaDb().Host()), "@P", MariaDbServer::kPassword), "@D", dir);
}
inline std::string ForPostgres(const std::string& text, const std::string& dir) {
  return Put(Put(Put(text, "@H", Postgres().Host()), "@P", PostgresServer::kPassword), "@D", dir);
}

}  // namespace vz::test
