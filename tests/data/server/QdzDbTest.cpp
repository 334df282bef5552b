// The maker's database API back-end: our QdzDbApi library over a throwaway
// PostgreSQL server.
#include <gtest/gtest.h>

#include "DataScript.h"
#include "lines/TagRunCfg.h"
#include "server/Servers.h"

namespace vz::test {
namespace {

// The server and table t are shared by the whole suite, while each test has its own folder and log
// scope. A test that changes t has to put it back, because no later set-up does.
class QdzDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Postgres().Ready()) << "the PostgreSQL test server did not start";
    // Row 1 holds a NULL note beside an empty blank, and row 2 a multi-byte name and a note of
    // 5000 characters, longer than one field read returns.
    ASSERT_EQ(Postgres().Sql("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), note TEXT, blank VARCHAR(5));"
                             "INSERT INTO t VALUES (1, 'alpha', NULL, ''), (2, '号码', REPEAT('y', 5000), '');", "vz"),
              0);
  }
  void SetUp() override { SetDbMaxConn(0); }
  // Fills in the marks with this test's own folder, so the log name "@D/qdz" ends up as qdz.log in
  // dir, where the tests read it.
  DataScript Script(const std::string& source) { return DataScript(dir, ForPostgres(source, dir.Path())); }
  TempDir dir;
  LogScope logs;
};

TEST_F(QdzDbTest, SelectsChangesAndFails) {
  DataScript s = Script(R"S(h = -5;
opened = DbOpen(7, "@H", "vz", "@P", "@D/qdz", h);
sel = DbExec(h, "SELECT id, name, note, blank FROM t ORDER BY id");
rows = 0;
DbRows(h, rows);
name2 = "";
DbGetField(h, "NAME", 2, name2);
nul = "x";
DbGetField(h, 2, 1, nul);
empty = "x";
gEmpty = DbGetField(h, "blank", 1, empty);
long = "";
DbGetField(h, "note", 2, long);
badRow = "x";
gBadRow = DbGetField(h, 0, 3, badRow);
ins = DbExec(h, "INSERT INTO t (id, name) VALUES (10, 'ten')");
del = DbExec(h, "DELETE FROM t WHERE id = 10");
bad = DbExec(h, "SELECT * FROM missing_table");
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("opened"), 0);
  // Success is 0 for a SELECT as well as for the INSERT and DELETE below, so the row count has to
  // come from DbRows.
  EXPECT_EQ(s.Int("sel"), 0);
  EXPECT_EQ(s.Int("rows"), 2);
  // The script asks for "NAME" while the column is name: the lookup ignores case. Rows count from
  // 1, column numbers from 0.
  EXPECT_EQ(s.Text("name2"), "号码");
  // The variable held "x" before, so an empty text shows that reading NULL overwrote it.
  EXPECT_EQ(s.Text("nul"), "");
  EXPECT_EQ(s.Int("gEmpty"), 3);
  EXPECT_EQ(s.Text("empty"), "");
  // The 5000 characters stored come back cut to the first 4096.
  EXPECT_EQ(s.Text("long"), std::string(4096, 'y'));
  // The result has two rows, so row 3 is just past its end.
  EXPECT_EQ(s.Int("gBadRow"), -2);
  EXPECT_EQ(s.Int("ins"), 0);
  EXPECT_EQ(s.Int("del"), 0);
  EXPECT_LT(s.Int("bad"), 0);
  std::string log = ReadFile(dir / "qdz.log");
  EXPECT_NE(log.find("QdzDbExec[SELECT * FROM missing_table]: ret=0, retCode=-1"), std::string::npos) << log;
  EXPECT_NE(log.find("Error: ERROR:  relation \"missing_table\" does not exist"), std::string::npos) << log;
  EXPECT_EQ(log.find(PostgresServer::kPassword), std::string::npos);
}

TEST_F(QdzDbTest, RefusedLoginAndTheDefaultPort) {
  DataScript s = Script(R"S(h = -5;
refused = DbOpen(7, "@H", "vz", "not-the-pw-3", "@D/qdz", h);
noPort = DbOpen(7, "127.0.0.1", "vz", "@P", "@D/qdz", h);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("refused"), -2);
  // The password is right here, but the address names no port, so the login goes to 2013, as the
  // log line below shows, and not to the test server's port.
  EXPECT_EQ(s.Int("noPort"), -2);
  std::string log = ReadFile(dir / "qdz.log");
  EXPECT_NE(log.find("Failed to connect to database: Error: 127.0.0.1:2013"), std::string::npos) << log;
  EXPECT_EQ(log.find("not-the-pw-3"), std::string::npos);
}

TEST_F(QdzDbTest, ReconnectsAfterTheServerRestarted) {
  DataScript s = Script(R"S(h = -5;
DbOpen(7, "@H", "vz", "@P", "@D/qdz", h);
before = DbExec(h, "SELECT 1");
)S");
  ASSERT_TRUE(s.Run());
  ASSERT_EQ(s.Int("before"), 0);
  // Start() uses the same port and data folder again, so the address the script opened stays valid
  // and the committed rows of t are still there.
  Postgres().Stop("immediate");
  ASSERT_TRUE(Postgres().Start());
  // The same script instance, so the same data set on its broken connection.
  ASSERT_EQ(s.script().RunStatementText("after = DbExec(h, \"SELECT name FROM t WHERE id = 1\");", 1), 0);
  // No second DbOpen ran: the statement itself had to notice the broken connection, reconnect and
  // then run.
  EXPECT_EQ(s.Int("after"), 0);
  ASSERT_EQ(s.script().RunStatementText("v = \"\";", 1), 0);
  ASSERT_GE(s.script().RunStatementText("DbGetField(h, 0, 1, v);", 1), 0);
  // The SELECT before the restart gave no name, so "alpha" can only come from the statement run
  // afterwards.
  EXPECT_EQ(s.Text("v"), "alpha");
  std::string log = ReadFile(dir / "qdz.log");
  EXPECT_NE(log.find("Reconnecting..."), std::string::npos) << log;
  EXPECT_NE(log.find("Open() is 0."), std::string::npos) << log;
}

}  // namespace
}  // namespace vz::test
