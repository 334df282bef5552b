/*
 * Checks the shared keyword table along its three routes: reading a row by position, matching the
 * start of a script statement to a row, and looking up a name. Row names carry their opening
 * bracket or semicolon, as in "Play(" and "break;", and both kinds of search depend on that. The
 * tests only read the table, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/TagKeyword.h"

namespace vz {
namespace {

TEST(Keyword, TableHas282RowsWithPositionsAndCategories) {
  const TagKeyword& t = TagKeyword::Table();
  // Stops the test on a wrong count, since the samples below index rows up to 281, the last of
  // 282.
  ASSERT_EQ(t.Count(), 282);
  struct Row {
    int pos;
    const char* name;
    char kind;
    int category;
    int args;
  };
  const Row rows[] = {
      {0, "else if(", 'E', 0, 1},     {3, "{", '{', 0, -1},          {12, "function", 'f', 0, -1},
      {15, "for(", 'w', 0, 3},        {23, "StopTimer(", 'g', 0, 1}, {24, "SelectLan(", 'g', 1, 1},
      {46, "Type(", 'g', 2, 2},       {48, "Float(", 'v', 2, 2},     {67, "Eval(", 'R', 2, 1},
      {79, "DbOpen(", 'g', 3, 6},     {88, "LoadVocFile(", 'g', 4, 2}, {137, "SipProxyGetField(", 'v', 8, 3},
      {179, "TransferTo(", 'g', 4, 1}, {180, "TcpOpen(", 'g', 5, 4},  {200, "PcGetKeys(", 'g', 6, 3},
      {205, "TextFileAppend(", 'g', 7, 3}, {235, "SendMsg(", 'g', 8, 4}, {249, "GetMsgFieldVal(", 'v', 8, 1},
      {261, "GetShareMem(", 'g', 9, 3}, {270, "GetSysInfo(", 'g', 7, 1}, {281, "RecvFskMsg(", 'g', 4, 3},
  };
  for (const Row& r : rows) {
    const TagKeywordRow& row = t.Row(r.pos);
    EXPECT_STREQ(row.name, r.name) << r.pos;
    EXPECT_EQ(row.kind, r.kind) << r.name;
    EXPECT_EQ(row.category, r.category) << r.name;
    EXPECT_EQ(row.argCount, r.args) << r.name;
    // A row stores its own index, so inserting a row in the middle shifts the position of each row
    // after it.
    EXPECT_EQ(row.position, r.pos) << r.name;
    // The length includes the bracket: "for(" counts 4.
    EXPECT_EQ(row.nameLen, static_cast<int>(std::string(r.name).size())) << r.name;
  }
}

// Case matters and leading tabs are skipped. Blanks before the bracket or semicolon are ignored,
// so "if  (a)" gives "if(" and "break ;" gives "break;". "else if (x)" must give the longer "else
// if(", not "else".
TEST(Keyword, Recognise) {
  const TagKeyword& t = TagKeyword::Table();
  struct Case {
    const char* text;
    const char* row;  // nullptr: not recognised
  };
  const Case cases[] = {
      {"else{", "{"},
      {"} else", "}"},
      {"const x = 5;", "const"},
      {"function f(a)", "function"},
      {"if (a)", "if("},
      {"if(a)", "if("},
      {"if  (a)", "if("},
      {"If(a)", nullptr},
      {"else if (x)", "else if("},
      {"else if(x)", "else if("},
      {"else", "else"},
      {"break ;", "break;"},
      {"break;", "break;"},
      {"continue;", "continue;"},
      {"#include \"a.nvs\"", "#include"},
      {"#include<a.nvs>", "#include"},
      {"2Play(\"x\")", nullptr},
      {"Play (\"x\")", "Play("},
      {"play(\"x\")", nullptr},
      {"x = 5;", nullptr},
      {"Play(\"x\")", "Play("},
      {"\tWaitRing(1);", "WaitRing("},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    // Starts at -1 so the last check shows that Recognise sets it even when it returns nullptr.
    int consumed = -1;
    const TagKeywordRow* row = t.Recognise(c.text, &consumed);
    if (c.row) {
      ASSERT_NE(row, nullptr) << c.text;
      EXPECT_STREQ(row->name, c.row) << c.text;
    } else {
      EXPECT_EQ(row, nullptr) << c.text << " gave " << (row ? row->name : "");
    }
    EXPECT_GE(consumed, 0) << c.text;
  }
}

TEST(Keyword, FindBuiltinCoversOnlyBuiltinRows) {
  const TagKeyword& t = TagKeyword::Table();
  EXPECT_NE(t.FindBuiltin("Type("), nullptr);
  EXPECT_NE(t.FindBuiltin("Play("), nullptr);
  EXPECT_NE(t.FindBuiltin("SelectLan("), nullptr);
  // "if(" is a row that Recognise finds, yet it is no builtin, so this lookup gives nullptr.
  EXPECT_EQ(t.FindBuiltin("if("), nullptr);
  EXPECT_EQ(t.FindBuiltin("Exit("), nullptr);
  // The name must match with its bracket; "Type" alone finds nothing.
  EXPECT_EQ(t.FindBuiltin("Type"), nullptr);
  EXPECT_EQ(t.Position("Len("), 63);
}

}  // namespace
}  // namespace vz
