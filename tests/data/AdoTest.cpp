// The ADO back-end on unixODBC, with SQLite through its ODBC driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include "DataScript.h"
#include "data/TagAdoData.h"
#include "lines/TagRunCfg.h"
#include "platform/Metrics.h"

namespace vz::test {
namespace {

// Exercises the ODBC-based ADO back-end at two levels. Table-driven cases check the text helpers
// that turn an ADO connection string into an ODBC one and split a procedure call. The remaining
// tests compile a script, run it once and read its variables back. Those that use SQLite start
// from kSqliteOpen, which leaves the handle in h for the calls after it. The log file, the process
// log and the metrics text then show the side effects.
TEST(AdoConnection, BecomesAnOdbcConnectionString) {
  struct Case {
    const char* ado;
    const char* odbc;
  } cases[] = {
      {"Provider=MSDASQL;DSN=calls;UID=ivr;PWD=x", "DSN=calls;UID=ivr;PWD=x;"},
      {"Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=ivr;User ID=sa;Password=p;Persist Security Info=True",
       "Driver=FreeTDS;Server=db1;Database=ivr;UID=sa;PWD=p;"},
      {"Driver=SQLite3;Database=/tmp/a.db", "Driver=SQLite3;Database=/tmp/a.db;"},
      {"Driver={MariaDB Unicode};Server=127.0.0.1;Port=3306;PWD={a;b}", "Driver={MariaDB Unicode};Server=127.0.0.1;Port=3306;PWD={a;b};"},
      {" provider = msdasql ; dsn = x ", "dsn=x;"},
  };
  // Each pair comes out ended by a semicolon and Provider is dropped. Braces protect a value, so
  // PWD={a;b} stays one pair.
  for (const Case& c : cases) EXPECT_EQ(AdoToOdbcConnection(c.ado), c.odbc) << c.ado;
}

TEST(AdoProcedure, SplitsNameAndParameters) {
  struct Case {
    const char* statement;
    const char* name;
    std::vector<std::string> params;
  } cases[] = {
      {"exec GetUser 'a,b', 2", "GetUser", {"a,b", "2"}},
      {"EXEC GetUser", "GetUser", {}},
      {"AddCall 5 , 'x y' ,7", "AddCall", {"5", "x y", "7"}},
      {"p ''", "p", {""}},
  };
  for (const Case& c : cases) {
    // A comma inside quotes does not split, so 'a,b', 2 gives two parameters. A quoted empty
    // string counts as one empty parameter, while a bare name gives none.
    TagProcedureCall call = SplitProcedureCall(c.statement);
    EXPECT_EQ(call.name, c.name) << c.statement;
    EXPECT_EQ(call.params, c.params) << c.statement;
  }
}

// Each test runs inside its own directory because the log path is relative. TearDown leaves that
// directory before dir is destroyed.
class AdoTest : public ::testing::Test {
 protected:
  // ADO data sets log to log/sqlapp.log under the working directory.
  void SetUp() override {
    char buf[4096];
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    SetDbMaxConn(0);
  }
  void TearDown() override {
    // One test turns this global setting on. Resetting it here also covers a test that stops at a
    // failed assertion.
    SetDbBitfieldIsDigit(false);
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
  }
  TempDir dir;
  LogScope logs;
  std::string oldDir_;
};

// The value of one series in the metrics text, 0 while it is absent.
long MetricValue(const std::string& series) {
  std::string text = RenderMetrics();
  // The newline and the space pin the match to a whole series name at the start of a line.
  // Together they add the 2 characters skipped before the number.
  size_t at = text.find("\n" + series + " ");
  return at == std::string::npos ? 0 : std::stol(text.substr(at + series.size() + 2));
}

constexpr const char* kSqliteOpen = R"S(h = -5;
opened = DbOpen(4, "Provider=MSDASQL;Driver=SQLite3;Database=@D/t.db", "", "", "", h);
)S";

TEST_F(AdoTest, RunsStatementsOnSqlite) {
  const std::string statements = "vuzir_db_statements_total{backend=\"odbc\"}";
  const std::string errors = "vuzir_db_errors_total{backend=\"odbc\"}";
  // The counters belong to the process and may already be above zero, so the checks below compare
  // differences.
  long statementsBefore = MetricValue(statements), errorsBefore = MetricValue(errors);
  DataScript s(dir, std::string(kSqliteOpen) + R"S(made = DbExec(h, "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(20), note TEXT, flag BIT)");
ins = DbExec(h, "INSERT INTO t VALUES (1, 'alpha', NULL, 1), (2, '', '电话号码', 0)");
upd = DbExec(h, "  update t SET note = 'n' WHERE id = 1  ");
sel = DbExec(h, "SELECT id, name, note, flag FROM t ORDER BY id");
rows = 0;
DbRows(h, rows);
name1 = "";
DbGetField(h, "NAME", 1, name1);
empty = "x";
gEmpty = DbGetField(h, 1, 2, empty);
zh = "";
DbGetField(h, 2, 2, zh);
flag1 = "";
DbGetField(h, "flag", 1, flag1);
flag2 = "";
DbGetField(h, "flag", 2, flag2);
unknown = "x";
gUnknown = DbGetField(h, "nosuch", 1, unknown);
bad = DbExec(h, "SELECT * FROM missing_table");
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("opened"), 0);
  EXPECT_EQ(s.Int("made"), 0);
  // A change returns its row count here, while CREATE and SELECT return 0.
  EXPECT_EQ(s.Int("ins"), 2) << "rows affected";
  EXPECT_EQ(s.Int("upd"), 1);
  EXPECT_EQ(s.Int("sel"), 0);
  EXPECT_EQ(s.Int("rows"), 2);
  EXPECT_EQ(s.Text("name1"), "alpha");
  // A successful read returns the column index, here 1, even when the value is empty.
  EXPECT_EQ(s.Int("gEmpty"), 1);
  EXPECT_EQ(s.Text("empty"), "");
  EXPECT_EQ(s.Text("zh"), "电话号码");
  EXPECT_EQ(s.Text("flag1"), "True");
  EXPECT_EQ(s.Text("flag2"), "False");
  EXPECT_EQ(s.Int("gUnknown"), -2);
  EXPECT_EQ(s.Int("bad"), -3);
  std::string log = ReadFile(dir / "log/sqlapp.log");
  EXPECT_NE(log.find("] Start.\n"), std::string::npos);
  EXPECT_NE(log.find("] SELECT * FROM missing_table\n"), std::string::npos) << log;
  EXPECT_NE(log.find("no such table"), std::string::npos) << log;
  EXPECT_TRUE(logs.log.Logged("DbExec: ret=-3, i=0, dbCount=1"));
  EXPECT_NE(DbErrInfoOf(s.script()).find("no such table"), std::string::npos);
  // CREATE, INSERT, UPDATE and two SELECTs make five; the failed SELECT counts as a statement and
  // as an error.
  EXPECT_EQ(MetricValue(statements) - statementsBefore, 5) << "each DbExec is counted";
  EXPECT_EQ(MetricValue(errors) - errorsBefore, 1);
  s.End();
  EXPECT_NE(ReadFile(dir / "log/sqlapp.log").find("] End.\n"), std::string::npos);
}

TEST_F(AdoTest, BitFieldsAsDigitsAndLongValuesCut) {
  SetDbBitfieldIsDigit(true);
  DataScript s(dir, std::string(kSqliteOpen) + R"S(DbExec(h, "CREATE TABLE b (flag BIT, big TEXT)");
DbExec(h, "INSERT INTO b VALUES (1, printf('%.5000c', 'x'))");
DbExec(h, "SELECT flag, big FROM b");
flag = "";
DbGetField(h, 0, 1, flag);
big = "";
DbGetField(h, 1, 1, big);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Text("flag"), "1");
  // The stored value has 5000 characters, and the script receives the first 4096.
  EXPECT_EQ(s.Text("big"), std::string(4096, 'x'));
}

TEST_F(AdoTest, DebugLevelsDecideWhatIsLogged) {
  DataScript s(dir, std::string(kSqliteOpen) + R"S(DbSetDebug(h, 1);
DbExec(h, "CREATE TABLE traced (a INT)");
DbSetDebug(h, 2);
kept = DbExec(h, "SELECT * FROM quiet_missing");
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("kept"), -3);
  std::string log = ReadFile(dir / "log/sqlapp.log");
  EXPECT_NE(log.find("] CREATE TABLE traced (a INT)\n"), std::string::npos) << log;
  // Level 2 keeps the failed statement out of the file, yet the script still gets -3.
  EXPECT_EQ(log.find("quiet_missing"), std::string::npos) << log;
}

TEST_F(AdoTest, AMissingDriverFailsTheOpen) {
  DataScript s(dir, R"S(h = -5;
r = DbOpen(4, "Driver=NoSuchDriver;Database=x;PWD=hidden-pw-9", "", "", "", h);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), -2);
  EXPECT_TRUE(logs.log.Logged("TagAdoData::Open() Err."));
  // The password sits inside the connection string, so logging that string as it stands would
  // expose it.
  EXPECT_EQ(ReadFile(dir / "log/sqlapp.log").find("hidden-pw-9"), std::string::npos);
}

}  // namespace
}  // namespace vz::test
