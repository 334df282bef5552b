// The per-script handle table seen through the Db built-ins, on DBF tables
// (no server needed).
#include <gtest/gtest.h>

#include "DataScript.h"
#include "lines/TagRunCfg.h"

namespace vz::test {
namespace {

// A one-field table with no records.
const std::string kEmptyTable = std::string("\x03\x7c\x0c\x0d", 4) + std::string(4, '\0') + "A" + std::string(1, '\0') +
                                "\x02" + std::string(21, '\0') + "F" + std::string(10, '\0') + "C" +
                                std::string(4, '\0') + "\x01" + std::string(15, '\0') + "\x0d";

// Each test gets a fresh directory holding t.dbf, plus a recorder for log entries and message
// boxes. The scripts open that one table repeatedly, since the handles matter here and not the
// data.
class DbTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDbMaxConn(0);
    WriteFile(dir / "t.dbf", kEmptyTable);
  }
  TempDir dir;
  LogScope logs;
};

TEST_F(DbTableTest, OpensUpTo1023AndRefusesTheNext) {
  DataScript s(dir, R"S(i = 0;
last = -5;
while (i < 1023)
{
  DbOpen(0, "@D/t.dbf", "", "", "", last);
  i = i + 1;
}
h = 77;
full = DbOpen(0, "@D/t.dbf", "", "", "", h);
)S");
  ASSERT_TRUE(s.Run());
  // Handles count from 0, so 1023 opens end at 1022.
  EXPECT_EQ(s.Int("last"), 1022);
  EXPECT_EQ(s.Int("full"), -1);
  EXPECT_EQ(s.Int("h"), 77) << "the handle variable keeps its value";
  ASSERT_EQ(logs.log.messages.size(), 1u);
  EXPECT_EQ(logs.log.messages[0], "运行错误|打开的数据库太多");
}

// Two codes are told apart throughout: -2 for a slot with nothing open, such as 5 or 9, and -1 for
// a number outside the table, such as -1, 1024 or 5000.
TEST_F(DbTableTest, HandlesAndTheirErrorCodes) {
  DataScript s(dir, R"S(nothing = DbClose(3);
a = 0;
b = 0;
DbOpen(0, "@D/t.dbf", "", "", "", a);
DbOpen(0, "@D/t.dbf", "", "", "", b);
c0 = DbClose(a);
again = -1;
DbOpen(0, "@D/t.dbf", "", "", "", again);
rows = -1;
still = DbRows(b, rows);
empty = DbClose(5);
outside = DbClose(5000);
execEmpty = DbExec(7, "x");
execOutside = DbExec(-1, "x");
rowsEmpty = DbRows(9, rows);
debugEmpty = DbSetDebug(9, 1);
v = "keep";
getEmpty = DbGetField(9, 0, 1, v);
setOutside = DbSetField(1024, 0, 1, "x");
m = 0;
mapEmpty = DbExecMap(9, "x", m, 0, 0);
invalid = 5;
bad = DbOpen(3, "", "", "", "", invalid);
all = DbCloseAll();
afterAll = DbRows(b, rows);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("nothing"), 0) << "DbClose with nothing open";
  EXPECT_EQ(s.Int("a"), 0);
  EXPECT_EQ(s.Int("b"), 1);
  EXPECT_EQ(s.Int("c0"), 0);
  EXPECT_EQ(s.Int("again"), 0) << "the lowest empty slot";
  EXPECT_EQ(s.Int("still"), 0);
  EXPECT_EQ(s.Int("empty"), -2);
  EXPECT_EQ(s.Int("outside"), -1);
  EXPECT_EQ(s.Int("execEmpty"), -2);
  EXPECT_EQ(s.Int("execOutside"), -1);
  EXPECT_EQ(s.Int("rowsEmpty"), -2);
  EXPECT_EQ(s.Int("debugEmpty"), -2);
  EXPECT_EQ(s.Int("getEmpty"), -2);
  EXPECT_EQ(s.Int("setOutside"), -1);
  EXPECT_EQ(s.Int("mapEmpty"), -2);
  EXPECT_EQ(s.Int("bad"), -2);
  // A failed open overwrites the handle variable with -2, unlike a full table, which leaves it
  // alone.
  EXPECT_EQ(s.Int("invalid"), -2);
  EXPECT_EQ(s.Int("all"), 0);
  EXPECT_EQ(s.Int("afterAll"), -2);
  // Here i is the handle passed in, and dbCount is 2 because b and the reopened slot 0 are open.
  EXPECT_TRUE(logs.log.Logged("DbExec: ret=-2, i=7, dbCount=2"));
  EXPECT_TRUE(logs.log.Logged("DbExec: ret=-1, i=-1, dbCount=2"));
  // Logged takes this same non-recursive mutex, so the lock must come after the calls above or the
  // test would deadlock.
  std::lock_guard g(logs.log.lock);
  // Bad handles show no message box; the one entry comes from opening type 3.
  EXPECT_EQ(logs.log.messages, std::vector<std::string>{"Runtime Error|Invalid data type"});
}

}  // namespace
}  // namespace vz::test
