// 32 lines run statements at once through a pool of DB_MAX_CONN = 2 real
// connections to a throwaway MariaDB server.
#include <gtest/gtest.h>

#include <thread>

#include "DataScript.h"
#include "lines/TagRunCfg.h"
#include "server/Servers.h"

namespace vz::test {
namespace {

TEST(PoolConcurrency, ThirtyTwoLinesShareTwoConnections) {
  ASSERT_TRUE(MariaDb().Ready()) << "the MariaDB test server did not start";
  ASSERT_EQ(MariaDb().Sql("CREATE TABLE vz.calls (id INT AUTO_INCREMENT PRIMARY KEY, line INT); FLUSH STATUS;"), 0);
  SetDbMaxConn(2);
  LogScope logs;
  TempDir dir;
  constexpr int kLines = 32, kStatements = 20;
  std::vector<std::unique_ptr<DataScript>> scripts;
  for (int line = 0; line < kLines; ++line) {
    // Each line inserts rows marked with its number, then reads back how
    // many it has. A statement that found no free connection within the
    // pool's wait (-200, likely on a slow sanitizer build) never ran and is
    // asked again, as a script would.
    scripts.push_back(std::make_unique<DataScript>(
        dir,
        Put(ForMariaDb(R"S(h = -5;
opened = DbOpen(5, "@H", "root", "@P", "@D/pool", h);
used = DbExec(h, "USE vz");
i = 0;
failures = 0;
while (i < )S" + std::to_string(kStatements) + R"S()
{
  r = -200;
  while (r == -200)
  {
    r = DbExec(h, "INSERT INTO calls (line) VALUES (@L)");
  }
  if (r < 0)
    failures = failures + 1;
  i = i + 1;
}
DbExec(h, "SELECT COUNT(*) FROM calls WHERE line = @L");
mine = "";
DbGetField(h, 0, 1, mine);
DbClose(h);
)S",
                       dir.Path()),
            "@L", std::to_string(line)),
        line));
  }
  // Both connections exist before any line runs its USE statement, which
  // goes to the connections the entry has at that moment.
  std::string texts[4] = {MariaDb().Host(), "root", MariaDbServer::kPassword, dir / "pool"};
  std::unique_ptr<TagDataSet> first = MakeDataSet(kDbMySql, texts), second = MakeDataSet(kDbMySql, texts);
  std::vector<std::thread> threads;
  for (auto& s : scripts) threads.emplace_back([&s] { s->Run(); });
  for (auto& t : threads) t.join();
  first.reset();
  second.reset();
  SetDbMaxConn(0);

  for (int line = 0; line < kLines; ++line) {
    DataScript& s = *scripts[line];
    EXPECT_EQ(s.Int("opened"), 0) << line;
    EXPECT_EQ(s.Int("used"), 2) << "a pooled USE gives the number of connections";
    EXPECT_EQ(s.Int("failures"), 0) << line;
    EXPECT_EQ(s.Text("mine"), std::to_string(kStatements)) << line;
  }
  std::string out;
  ASSERT_EQ(MariaDb().Sql("SELECT COUNT(*) FROM vz.calls; "
                          "SHOW GLOBAL STATUS LIKE 'Max_used_connections'; DROP TABLE vz.calls;",
                          MariaDbServer::kPassword, &out),
            0);
  std::string total = std::to_string(kLines * kStatements);
  EXPECT_EQ(out.rfind(total + "\n", 0), 0u) << "each statement ran exactly once: " << out;
  // The pool's two connections; the client asking now is the third.
  size_t at = out.find("Max_used_connections\t");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_LE(std::stoi(out.substr(at + 21)), 3) << out;
}

}  // namespace
}  // namespace vz::test
