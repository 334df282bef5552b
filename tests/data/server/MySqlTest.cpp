// The MySQL back-end against a throwaway MariaDB server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DataScript.h"
#include "data/TagMySqlData.h"
#include "lines/TagRunCfg.h"
#include "server/Servers.h"

namespace vz::test {
namespace {

// Drives the MySQL back-end through scripts against a real MariaDB server. The suite creates table
// vz.t once and the tests share it, so a test that adds rows has to remove them again. Each test
// gets its own directory and log recorder, opens a connection of type 5 and selects the database
// with USE. Results are read from script variables, and the back-end's log file shows errors,
// traces and reconnects. The last test also restarts the server under a script that is still open.
class MySqlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(MariaDb().Ready()) << "the MariaDB test server did not start";
    // The rows hold the edge cases: a NULL note beside an empty blank column, a note of 5000
    // characters, and Chinese text.
    ASSERT_EQ(MariaDb().Sql("CREATE TABLE vz.t (id INT PRIMARY KEY, name VARCHAR(20), note TEXT, "
                            "blank VARCHAR(5), zh VARCHAR(20));"
                            "INSERT INTO vz.t VALUES (1, 'alpha', NULL, '', '中文'), "
                            "(2, 'beta', REPEAT('x', 5000), '', '汉字电话');"),
              0);
  }
  static void TearDownTestSuite() { MariaDb().Sql("DROP TABLE vz.t;"); }
  void SetUp() override { SetDbMaxConn(0); }

  // The script object is built directly in the caller's variable, so returning it by value makes
  // no copy.
  DataScript Script(const std::string& source) { return DataScript(dir, ForMariaDb(source, dir.Path())); }

  TempDir dir;
  LogScope logs;
};

TEST_F(MySqlTest, SelectsRowsColumnsAndValues) {
  DataScript s = Script(R"S(h = -5;
opened = DbOpen(5, "@H", "root", "@P", "@D/mylog", h);
used = DbExec(h, "USE vz");
sel = DbExec(h, "SELECT id, name, note, blank, zh FROM t ORDER BY id");
rows = 0;
DbRows(h, rows);
byIndex = "";
gi = DbGetField(h, 1, 1, byIndex);
byName = "";
gn = DbGetField(h, "NAME", 2, byName);
nul = "x";
gnull = DbGetField(h, "note", 1, nul);
empty = "x";
gempty = DbGetField(h, 3, 1, empty);
long = "";
glong = DbGetField(h, "note", 2, long);
zh = "";
DbGetField(h, "zh", 2, zh);
badCol = "x";
gbadCol = DbGetField(h, 9, 1, badCol);
badRow = "x";
gbadRow = DbGetField(h, 0, 3, badRow);
badName = "x";
gbadName = DbGetField(h, "nosuch", 1, badName);
closed = DbClose(h);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("opened"), 0);
  EXPECT_EQ(s.Int("h"), 0);
  EXPECT_EQ(s.Int("used"), 0);
  EXPECT_EQ(s.Int("sel"), 0);
  EXPECT_EQ(s.Int("rows"), 2);
  // A successful read returns the column index, whether the column was given by number or by name.
  EXPECT_EQ(s.Int("gi"), 1);
  EXPECT_EQ(s.Text("byIndex"), "alpha");
  EXPECT_EQ(s.Int("gn"), 1);
  EXPECT_EQ(s.Text("byName"), "beta");
  // NULL reads as an empty string with the normal result 2, so a script cannot tell it from an
  // empty value such as blank.
  EXPECT_EQ(s.Int("gnull"), 2);
  EXPECT_EQ(s.Text("nul"), "");
  EXPECT_EQ(s.Int("gempty"), 3);
  EXPECT_EQ(s.Text("empty"), "");
  // Cut from 5000 to 4096 characters, as with the ADO back-end.
  EXPECT_EQ(s.Text("long"), std::string(4096, 'x'));
  EXPECT_EQ(s.Text("zh"), "汉字电话");
  EXPECT_EQ(s.Int("gbadCol"), -1);
  EXPECT_EQ(s.Text("badCol"), "");
  // A bad row gives -1 here, the same as a bad column, while an unknown name gives -2.
  EXPECT_EQ(s.Int("gbadRow"), -1);
  EXPECT_EQ(s.Int("gbadName"), -2);
  EXPECT_EQ(s.Int("closed"), 0);
  std::string log = ReadFile(dir / "mylog.log");
  EXPECT_NE(log.find("Start."), std::string::npos);
  EXPECT_NE(log.find("End."), std::string::npos);
  EXPECT_EQ(log.find(MariaDbServer::kPassword), std::string::npos);
}

TEST_F(MySqlTest, ChangesRowsAndReportsFailures) {
  DataScript s = Script(R"S(h = -5;
DbOpen(5, "@H", "root", "@P", "@D/mylog", h);
DbExec(h, "USE vz");
ins = DbExec(h, "INSERT INTO t (id, name) VALUES (10, 'ten'), (11, 'eleven')");
upd = DbExec(h, "UPDATE t SET name = 'TEN' WHERE id >= 10");
back = "";
DbExec(h, "SELECT name FROM t WHERE id = 10");
DbGetField(h, 0, 1, back);
bad = DbExec(h, "SELEKT nothing");
DbSetDebug(h, 2);
kept = DbExec(h, "SELECT * FROM missing_table");
DbSetDebug(h, 1);
traced = DbExec(h, "DELETE FROM t WHERE id >= 10");
)S");
  ASSERT_TRUE(s.Run());
  // A change returns 0 here, not the number of rows affected as the ADO back-end does.
  EXPECT_EQ(s.Int("ins"), 0);
  EXPECT_EQ(s.Int("upd"), 0);
  EXPECT_EQ(s.Text("back"), "TEN");
  EXPECT_LT(s.Int("bad"), 0);
  EXPECT_LT(s.Int("kept"), 0);
  // This DELETE also puts the shared table back to two rows, which the row count in the select
  // test relies on.
  EXPECT_EQ(s.Int("traced"), 0);
  std::string log = ReadFile(dir / "mylog.log");
  EXPECT_NE(log.find("] SELEKT nothing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] Error: You have an error in your SQL syntax"), std::string::npos) << log;
  EXPECT_EQ(log.find("missing_table"), std::string::npos) << "level 2 keeps the error out of the log";
  EXPECT_NE(log.find("] DELETE FROM t WHERE id >= 10\n"), std::string::npos) << "level 1 logs statements";
  // The text survives the successful DELETE that followed, and level 2 does not suppress it.
  EXPECT_NE(DbErrInfoOf(s.script()).find("doesn't exist"), std::string::npos) << DbErrInfoOf(s.script());
  EXPECT_TRUE(logs.log.Logged("DbExec: ret=-1, i=0, dbCount=1"));
}

TEST_F(MySqlTest, RefusedLoginFailsTheOpenWithoutLoggingThePassword) {
  DataScript s = Script(R"S(h = -5;
r = DbOpen(5, "@H", "root", "wrong-secret-42", "@D/mylog", h);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), -2);
  // The failed open replaces the initial -5, so later calls cannot mistake h for an open handle.
  EXPECT_EQ(s.Int("h"), -2);
  std::string log = ReadFile(dir / "mylog.log");
  EXPECT_NE(log.find("Failed to connect to database: Error: Access denied"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-secret-42"), std::string::npos);
}

TEST_F(MySqlTest, ExecMapKeysRowsAndColumns) {
  // The data has a repeated key and a value with outer spaces. Ordered by Val, the rows are a/one,
  // a/three, b/two.
  ASSERT_EQ(MariaDb().Sql("CREATE TABLE vz.m (k VARCHAR(8), Val VARCHAR(8));"
                          "INSERT INTO vz.m VALUES ('a', ' one '), ('b', 'two'), ('a', 'three');"),
            0);
  // The fourth argument picks the column keys: 0 gives indexes, 2 upper-case names and 3
  // lower-case names, so column Val is found as VAL or val. The fifth picks the row key: a column
  // by name or index, or -1 for the row number.
  DataScript s = Script(R"S(h = -5;
DbOpen(5, "@H", "root", "@P", "@D/mylog", h);
DbExec(h, "USE vz");
byKey = 0;
n1 = DbExecMap(h, "SELECT k, Val FROM m ORDER BY Val", byKey, 3, "k");
byRow = 0;
n2 = DbExecMap(h, "SELECT k, Val FROM m ORDER BY Val", byRow, 0, -1);
none = 7;
n3 = DbExecMap(h, "SELECT k FROM m WHERE k = 'zz'", none, 1, "");
upper = 0;
n4 = DbExecMap(h, "SELECT k, Val FROM m WHERE k = 'b'", upper, 2, 0);
a = byKey["a"]["val"];
b = byKey["b"]["val"];
first = byRow[1][1];
firstKey = byRow[1][0];
bUpper = upper["b"]["VAL"];
keys = 0;
Len(byKey, keys);
)S");
  ASSERT_TRUE(s.Run());
  MariaDb().Sql("DROP TABLE vz.m;");
  EXPECT_EQ(s.Int("n1"), 3);
  EXPECT_EQ(s.Int("keys"), 2) << "equal keys overwrite each other";
  EXPECT_EQ(s.Text("a"), "three") << "the later row wins";
  EXPECT_EQ(s.Text("b"), "two");
  EXPECT_EQ(s.Int("n2"), 3);
  // Row numbers start at 1 and column indexes at 0, so [1][1] is Val of the first row.
  EXPECT_EQ(s.Text("first"), "one") << "values are stripped";
  EXPECT_EQ(s.Text("firstKey"), "a");
  EXPECT_EQ(s.Int("n3"), 0);
  // With no rows the variable becomes the integer 0 and not an empty map; it held 7 before.
  EXPECT_EQ(s.Var("none").type(), kInt);
  EXPECT_EQ(s.Int("none"), 0);
  EXPECT_EQ(s.Int("n4"), 1);
  EXPECT_EQ(s.Text("bUpper"), "two");
}

TEST_F(MySqlTest, ReconnectsAfterTheServerRestartedAndRestoresTheSession) {
  // USE and SET run before the restart because both change state that lives in the connection and
  // is lost with it.
  DataScript s = Script(R"S(h = -5;
DbOpen(5, "@H", "root", "@P", "@D/mylog", h);
DbExec(h, "USE vz");
DbExec(h, "SET @greeting = 'hello'");
before = DbExec(h, "SELECT name FROM t WHERE id = 1");
)S");
  ASSERT_TRUE(s.Run());
  ASSERT_EQ(s.Int("before"), 0);
  ASSERT_TRUE(MariaDb().KillAndRestart());
  // The same script instance, so the same data set on its broken connection.
  s.script().RunStatementText("after = DbExec(h, \"SELECT name, @greeting FROM t WHERE id = 1\");", 1);
  EXPECT_EQ(s.Int("after"), 0) << ReadFile(dir / "mylog.log");
  // The variables have to exist before DbGetField can fill them, and the first script did not
  // create them.
  ASSERT_EQ(s.script().RunStatementText("v = \"\";", 1), 0);
  ASSERT_EQ(s.script().RunStatementText("g = \"\";", 1), 0);
  s.script().RunStatementText("DbGetField(h, 0, 1, v);", 1);
  s.script().RunStatementText("DbGetField(h, 1, 1, g);", 1);
  EXPECT_EQ(s.Text("v"), "alpha") << "the remembered database";
  // A new session would give NULL for @greeting, so "hello" shows that the SET statement was run
  // again.
  EXPECT_EQ(s.Text("g"), "hello") << "the remembered SET statement";
  std::string log = ReadFile(dir / "mylog.log");
  EXPECT_NE(log.find("] Reconnecting...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Open('127.0.0.1') is 0."), std::string::npos) << log;
}

}  // namespace
}  // namespace vz::test
