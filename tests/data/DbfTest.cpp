// dBASE III tables read and written directly, checked byte for byte
// against tables made by hand.
#include <gtest/gtest.h>

#include <ctime>

#include "DataScript.h"
#include "data/TagDbfData.h"

namespace vz::test {
namespace {

using Bytes = std::string;

// Built by count because a plain literal would end at its first zero byte.
Bytes Zeros(size_t n) { return Bytes(n, '\0'); }

// The header of a table with two fields, NAME C(5) and AGE N(3): version 3,
// last update 2024-12-13, the record count, header length 97 (32 + 2 × 32
// + the 0x0D terminator), record length 9 (deletion flag + 5 + 3).
Bytes Header(unsigned char count, unsigned char year = 124, unsigned char month = 12, unsigned char day = 13) {
  Bytes h = {'\x03', static_cast<char>(year), static_cast<char>(month), static_cast<char>(day)};
  // The numbers are little-endian: four bytes of record count, then two each for 97 and 9. Just
  // the lowest count byte is filled, so a count can be at most 255.
  h += {static_cast<char>(count), 0, 0, 0, 97, 0, 9, 0};
  h += Zeros(20);
  // A field descriptor takes 32 bytes: the name padded to 11, the type, 4 zeros, the width and 15
  // zeros. For NAME that is 4 + 7 + 1 + 4 + 1 + 15.
  h += Bytes("NAME") + Zeros(7) + "C" + Zeros(4) + "\x05" + Zeros(15);
  h += Bytes("AGE") + Zeros(8) + "N" + Zeros(4) + "\x03" + Zeros(15);
  h += "\x0d";
  return h;
}

// Each record is 9 bytes, starting with a blank deletion flag: "alice" and " 30", then "bob  " and
// "  7".
const Bytes kRecords = Bytes(" alice 30") + " bob    7";
const Bytes kTable = Header(2) + kRecords + "\x1a";

// The header as a write leaves it today.
Bytes HeaderToday(unsigned char count) {
  time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // tm_year counts from 1900, as the header byte does (124 is 2024), but tm_mon starts at 0 and
  // needs the 1.
  return Header(count, static_cast<unsigned char>(t.tm_year), static_cast<unsigned char>(t.tm_mon + 1),
                static_cast<unsigned char>(t.tm_mday));
}

class DbfTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(path, kTable); }
  // Must stay declared before path, whose initializer uses it.
  TempDir dir;
  std::string path = dir / "people.dbf";
};

TEST_F(DbfTest, ReadsHeaderFieldsAndRawValues) {
  TagDbfData dbf(path);
  ASSERT_EQ(dbf.status, 0);
  EXPECT_EQ(dbf.GetRows(), 2);
  EXPECT_EQ(dbf.GetCols(), 2);
  std::string name;
  EXPECT_EQ(dbf.GetColName(1, name), 1);
  EXPECT_EQ(name, "AGE");
  EXPECT_EQ(dbf.GetColName(2, name), -1);
  EXPECT_EQ(name, "");
  // This lookup ignores case, unlike GetVarByName below.
  EXPECT_EQ(dbf.GetColIndex("age"), 1);
  struct Case {
    int col, row, result;
    const char* value;
  } cases[] = {
      {0, 1, 0, "alice"}, {1, 1, 1, " 30"}, {0, 2, 0, "bob  "}, {1, 2, 1, "  7"},
      {2, 1, -1, ""},     {-1, 1, -1, ""},  {0, 3, -4, ""},     {0, 0, -4, ""},
  };
  for (const Case& c : cases) {
    // The junk shows that a failed read empties the output. Columns count from 0 and rows from 1;
    // a bad column gives -1 and a bad row -4.
    std::string v = "junk";
    EXPECT_EQ(dbf.GetVar(v, c.col, c.row), c.result) << c.col << "," << c.row;
    EXPECT_EQ(v, c.value) << c.col << "," << c.row;
  }
  std::string v;
  EXPECT_EQ(dbf.GetVarByName(v, "AGE", 1), 1);
  EXPECT_EQ(v, " 30");
  EXPECT_EQ(dbf.GetVarByName(v, "age", 1), -1) << "names are compared with regard to case";
}

TEST_F(DbfTest, WritesRightAlignedValuesAndRewritesTheHeader) {
  {
    // The inner scope destroys the data set before the file is compared byte for byte.
    TagDbfData dbf(path);
    EXPECT_EQ(dbf.SetVarByName("AB", "NAME", 2), 0);
    EXPECT_EQ(dbf.SetVar("123456", 1, 1), 1) << "cut to the field's width";
    std::string v;
    dbf.GetVar(v, 0, 2);
    EXPECT_EQ(v, "   AB");
  }
  // "AB" is padded on the left to 5 characters, and "123456" is cut to "123" for the 3-wide AGE.
  EXPECT_EQ(ReadFile(path), HeaderToday(2) + " alice123" + "    AB  7" + "\x1a");
}

TEST_F(DbfTest, AppendsWithRowMinusOne) {
  {
    TagDbfData dbf(path);
    // An append returns the new row number, 3, where a write to an existing row returns the column
    // index. Fields not given stay blank, so the record is a flag, 5 spaces and " 42".
    EXPECT_EQ(dbf.SetVar("42", 1, -1), 3);
    EXPECT_EQ(dbf.GetRows(), 3);
  }
  EXPECT_EQ(ReadFile(path), HeaderToday(3) + kRecords + "       42" + "\x1a");
}

TEST_F(DbfTest, RefusesRowsThatNameNoRecord) {
  TagDbfData dbf(path);
  EXPECT_EQ(dbf.SetVar("x", 0, 0), -4) << "row 0 would overwrite the header";
  EXPECT_EQ(dbf.SetVar("x", 0, 3), -4);
  // Of the negative rows tried, -1 means append and -2 is refused.
  EXPECT_EQ(dbf.SetVar("x", 0, -2), -4);
  EXPECT_EQ(dbf.SetVar("x", 7, 1), -1);
  // The result is still column index 0, so the caller sees no error. The 6-character value in the
  // earlier test was cut instead.
  EXPECT_EQ(dbf.SetVar(std::string(1001, 'y'), 0, 1), 0) << "an over-long value leaves the field alone";
  std::string v;
  dbf.GetVar(v, 0, 1);
  EXPECT_EQ(v, "alice");
}

TEST_F(DbfTest, OpenResults) {
  struct Case {
    const char* what;
    Bytes content;
    int32_t status;
  } cases[] = {
      {"version 0x83 (with memo)", "\x83" + kTable.substr(1), 0},
      {"version 4", "\x04" + kTable.substr(1), -7},
      {"short header", kTable.substr(0, 20), -5},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.content);
    // A file of 20 bytes cannot hold the 32-byte fixed header and gives -5, the same status as a
    // missing file.
    EXPECT_EQ(TagDbfData(path).status, c.status) << c.what;
  }
  EXPECT_EQ(TagDbfData(dir / "missing.dbf").status, -5);
}

TEST_F(DbfTest, ScriptsOpenReadWriteAndSwitchTables) {
  WriteFile(dir / "v4.dbf", "\x04" + kTable.substr(1));
  WriteFile(dir / "other.dbf", Header(1) + " carol 99\x1a");
  LogScope logs;
  DataScript s(dir, R"S(h = -9;
opened = DbOpen(0, "@D/people.dbf", "", "", "", h);
rows = 0;
DbRows(h, rows);
age = "";
DbGetField(h, "AGE", 1, age);
added = DbSetField(h, "NAME", -1, "zed");
v4 = 5;
bad = DbOpen(0, "@D/v4.dbf", "", "", "", v4);
switched = DbExec(h, "@D/other.dbf");
carol = "";
DbGetField(h, 0, 1, carol);
)S");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("opened"), 0);
  EXPECT_EQ(s.Int("rows"), 2);
  EXPECT_EQ(s.Text("age"), " 30");
  EXPECT_EQ(s.Int("added"), 3);
  // The data set's own status for version 4 is -7; the script sees -2 in both the result and the
  // handle.
  EXPECT_EQ(s.Int("bad"), -2);
  EXPECT_EQ(s.Int("v4"), -2);
  // On a table handle DbExec takes the path of another table and switches to it, so h then reads
  // other.dbf.
  EXPECT_EQ(s.Int("switched"), 0);
  EXPECT_EQ(s.Text("carol"), "carol");
}

}  // namespace
}  // namespace vz::test
