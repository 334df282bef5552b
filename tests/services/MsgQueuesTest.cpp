// Message queues: the queue itself (limit, order) and the built-ins as
// scripts see them, one row per behaviour: each row's script runs once on
// line 0 and leaves its findings in the variable r.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinesFixture.h"

namespace vz::test {
namespace {

// Builds a message with a value and a number of fields in use. The fields themselves are left
// unset for the caller to fill.
TagMsgFields Msg(int32_t value, int32_t count = 0) {
  TagMsgFields m;
  m.value.SetInt(value);
  m.SetCount(count);
  return m;
}

TEST(MsgListTest, PushAcceptsWhileAtMostTheLimitIsHeld) {
  struct Row {
    int limit, pushes;
    std::vector<int32_t> results;  // of the last pushes
  };
  // A push returns the new size, or 0 when refused. It is refused only once more than the limit is
  // held, so limit 2 lets three messages in: 1, 2, 3, then 0. With limit 0 the last two of 5000
  // pushes return 4999 and 5000.
  const Row rows[] = {
      {2, 4, {1, 2, 3, 0}},
      {1, 3, {1, 2, 0}},
      {0, 5000, {4999, 5000}},  // no limit
  };
  for (const Row& row : rows) {
    // The limit is a process-wide setting, not a property of the queue.
    RunCfg().maxMsgNum = row.limit;
    TagMsgList q;
    std::vector<int32_t> got;
    for (int i = 0; i < row.pushes; ++i) got.push_back(q.Push(Msg(i)));
    // Keeps only as many trailing results as the row lists, so 5000 pushes need just two expected
    // numbers. A row must not list more results than pushes.
    got.erase(got.begin(), got.end() - static_cast<long>(row.results.size()));
    EXPECT_EQ(got, row.results) << "limit " << row.limit;
  }
  // These tests have no fixture to restore the setting, so it is put back here to the value
  // LinesFixture uses.
  RunCfg().maxMsgNum = 2048;
}

TEST(MsgListTest, SortOrderIsStableAndAppliedAtPushes) {
  TagMsgList q;
  // Key -1 stands for the message value and 0 upwards for a field. Keys apply in the order they
  // were first set, and setting one again changes its direction instead of adding a second key.
  q.SetOrder(-1, 1);  // value, descending
  q.SetOrder(0, 0);   // then field 0, ascending
  const int32_t values[][2] = {{3, 1}, {9, 2}, {5, 1}, {9, 1}, {5, 1}};
  for (auto [v, f] : values) {
    TagMsgFields m = Msg(v, 1);
    m.fields[0].SetInt(f);
    // The sender field is borrowed to record arrival, 0 to 4, so that messages equal in both keys
    // can still be told apart.
    m.fromLine = static_cast<int32_t>(q.Size());  // arrival number
    q.Push(m);
  }
  std::string order;
  q.ForEach([&](const TagMsgFields& m) {
    order += m.value.ToText() + "/" + m.fields[0].ToText() + "#" + std::to_string(m.fromLine) + " ";
  });
  // Both 9s lead, and field 0 puts #3 (1) before #1 (2). The two 5/1 messages tie on both keys and
  // stay in arrival order, #2 before #4.
  EXPECT_EQ(order, "9/1#3 9/2#1 5/1#2 5/1#4 3/1#0 ");

  // Changing the order does not re-sort until the next push.
  q.SetOrder(-1, 0);
  q.SetOrder(0, -1);
  TagMsgFields first;
  ASSERT_TRUE(q.Read(AnyMsg(), &first));
  EXPECT_EQ(first.value.ToInt(), 9);
  // This push sorts the whole queue by the new order, not just the new message: the old front was
  // 9, and now 3 comes before the added 4.
  q.Push(Msg(4));
  ASSERT_TRUE(q.Read(AnyMsg(), &first));
  EXPECT_EQ(first.value.ToInt(), 3);
}

TEST(MsgListTest, FieldTestsSeeOnlyFieldsInUse) {
  TagMsgList q;
  TagMsgFields m = Msg(1, 5);
  // Count 5 puts fields 0 to 4 in use, so index 5 is the first one a test must not see.
  m.fields[5].SetText("x");  // set, but beyond the count
  q.Push(m);
  TagVar x;
  x.SetText("x");
  EXPECT_EQ(q.CountIf(FieldEquals(5, x)), 0);
  // The count is clamped to 20, which makes fields 0 to 19 usable. The message already queued is a
  // copy that keeps its count of 5, so the next tally finds one match, not two.
  m.SetCount(25);
  EXPECT_EQ(m.count, 20);
  q.Push(m);
  EXPECT_EQ(q.CountIf(FieldEquals(5, x)), 1);
  // An index outside the fields matches nothing instead of failing.
  EXPECT_EQ(q.CountIf(FieldEquals(20, x)), 0);
  EXPECT_EQ(q.CountIf(FieldEquals(-1, x)), 0);
}

// Adds nothing to LinesFixture; it gives these tests a suite name, with the built-ins registered
// and the shared queues emptied before each.
class MsgBuiltinsTest : public LinesFixture {};

struct ScriptRow {
  const char* name;
  const char* script;
  // Results are mostly joined without separators, so read them beside the script. In the first row
  // "11" at the end is f = 1 followed by k = 1. In the field count row "0a201" is sender 0, value
  // a, count 20 and ok 1; message b, with five fields, is passed over, and "c61" is value c, count
  // 6, ok 1.
  const char* expected;  // the text of r
};

// In the WriteMsg row the ascending queue is 5, 6, 7; the 5 becomes 8, so after the re-sort the
// read finds 6 and the count is still 3. In the ReadMsgFor row the third message has only one
// field in use, so it adds an empty piece and "q,r," ends in a comma. CountMsg adds to the tallies
// already in d: the second call finds no new key and raises a from 2 to 4. In the clearing row the
// third message escapes the first call, since its field 2 is not in use.
const ScriptRow kRows[] = {
    {"argument errors: queue first, then line, then script instance",
     "a = SendMsg(0, 64, 1, 0);\n"
     "b = SendMsg(9999, 0, 1, 0);\n"
     "c = SendMsg(1, 0, 1, 0);\n"
     "d = SendMsg(9999, -1, 1, 0);\n"
     "e = SendMsg(-1, 3, 1, 0);\n"
     "k = 0;\n"
     "f = GetMsgNum(-5, 3, k);\n"
     "r = \"\" + a + \" \" + b + \" \" + c + \" \" + d + \" \" + e + \" \" + f + k;\n",
     "-1 -2 -3 -1 1 11"},
    {"field count is clamped and field tests skip fields not in use",
     "SetMsgField(5, \"x\");\n"
     "SendMsg(0, 1, \"a\", 25);\n"
     "SendMsg(0, 1, \"b\", 5);\n"
     "SendMsg(0, 1, \"c\", 6);\n"
     "from = 9;\n"
     "v = 0;\n"
     "f0 = 0;\n"
     "n = 0;\n"
     "ok = 0;\n"
     "RecvMsgForField(0, 1, 5, \"x\", from, v, f0, n, ok);\n"
     "r = \"\" + from + v + n + ok;\n"
     "RecvMsgForField(0, 1, 5, \"x\", from, v, f0, n, ok);\n"
     "r = r + \"|\" + v + n + ok;\n"
     "k = RecvMsgForField(0, 1, 5, \"x\", from, v, f0, n, ok);\n"
     "r = r + \"|\" + k + ok;\n",
     "0a201|c61|00"},
    {"descending value order, equal values keep their arrival order",
     "SetMsgOrderBy(0, 2, -1, 1);\n"
     "SetMsgField(0, \"first\");\n"
     "SendMsg(0, 2, 3, 1);\n"
     "SendMsg(0, 2, 9, 1);\n"
     "SetMsgField(0, \"second\");\n"
     "SendMsg(0, 2, 5, 1);\n"
     "SendMsg(0, 2, 9, 1);\n"
     "r = \"\";\n"
     "from = 0;\n"
     "v = 0;\n"
     "f0 = 0;\n"
     "n = 0;\n"
     "ok = 1;\n"
     "while (ok == 1)\n"
     "{\n"
     "  RecvMsg(0, 2, from, v, f0, n, ok);\n"
     "  if (ok == 1)\n"
     "  {\n"
     "    r = r + v + f0 + \",\";\n"
     "  }\n"
     "}\n"
     "e = SetMsgOrderBy(0, 2, 20, 0);\n"
     "r = r + e;\n",
     "9first,9second,5second,3first,-1"},
    {"WriteMsg re-sorts; ReadMsg keeps the message",
     "SetMsgOrderBy(0, 3, -1, 0);\n"
     "SendMsg(0, 3, 5, 0);\n"
     "SendMsg(0, 3, 7, 0);\n"
     "SendMsg(0, 3, 6, 0);\n"
     "w = WriteMsg(0, 3, -2, 5, -1, 8);\n"
     "from = 9;\n"
     "v = 0;\n"
     "x = ReadMsg(0, 3, -1, 0, from, v);\n"
     "n = 0;\n"
     "GetMsgNum(0, 3, n);\n"
     "y = WriteMsg(0, 3, 0, 1, 0, 1);\n"
     "z = ReadMsg(0, 3, 7, 0, from, v);\n"
     "r = \"\" + w + x + from + v + n + y + z;\n",
     "1106300"},
    {"ReadMsgFor collects one item of every matching message",
     "SetMsgField(0, \"p\");\n"
     "SetMsgField(1, \"q\");\n"
     "SendMsg(0, 4, 1, 2);\n"
     "SetMsgField(1, \"r\");\n"
     "SendMsg(0, 4, 2, 2);\n"
     "SendMsg(0, 4, 3, 1);\n"
     "t = \"\";\n"
     "k = ReadMsgFor(0, 4, -2, 0, 1, t);\n"
     "r = \"\" + k + \":\" + t;\n"
     "t2 = \"unset\";\n"
     "k = ReadMsgFor(0, 4, -1, 99, 1, t2);\n"
     "r = r + \"|\" + k + \":\" + t2;\n"
     "k = ReadMsgFor(0, 4, 0, \"p\", -1, t2);\n"
     "r = r + \"|\" + k + \":\" + t2;\n",
     "3:q,r,|0:unset|3:1,2,3"},
    {"CountMsg tallies by value and counts new keys",
     "SendMsg(0, 6, \"a\", 0);\n"
     "SendMsg(0, 6, \"b\", 0);\n"
     "SendMsg(0, 6, \"a\", 0);\n"
     "d = 0;\n"
     "k = CountMsg(0, 6, -1, d);\n"
     "r = \"\" + k + d[\"a\"] + d[\"b\"];\n"
     "k = CountMsg(0, 6, -1, d);\n"
     "r = r + \"|\" + k + d[\"a\"];\n"
     "k = CountMsg(0, 6, 0, d);\n"
     "r = r + \"|\" + k;\n",
     "221|04|0"},
    {"RecvMsg on an empty queue changes only ok",
     "from = 7;\n"
     "v = \"keep\";\n"
     "f0 = 8;\n"
     "n = 9;\n"
     "ok = 5;\n"
     "k = RecvMsg(0, 7, from, v, f0, n, ok);\n"
     "r = \"\" + k + from + v + f0 + n + ok;\n",
     "07keep890"},
    {"receiving by type and by two fields; counting and clearing by type",
     "SetMsgField(0, 1);\n"
     "SetMsgField(1, \"x\");\n"
     "SendMsg(0, 8, \"t1\", 2);\n"
     "SetMsgField(0, 2);\n"
     "SetMsgField(1, \"y\");\n"
     "SendMsg(0, 8, \"t2\", 2);\n"
     "SendMsg(0, 8, \"t1\", 1);\n"
     "c = 0;\n"
     "GetMsgNumForType(0, 8, \"t1\", c);\n"
     "r = \"\" + c;\n"
     "GetMsgNumForField(0, 8, 1, \"y\", c);\n"
     "r = r + c;\n"
     "from = 0;\n"
     "v = 0;\n"
     "f0 = 0;\n"
     "n = 0;\n"
     "ok = 0;\n"
     "RecvMsgFor2Field(0, 8, 0, 1, 0, 1, \"y\", from, v, f0, n, ok);\n"
     "r = r + \" \" + ok;\n"
     "RecvMsgFor2Field(0, 8, 0, 9, 1, -1, \"t2\", from, v, f0, n, ok);\n"
     "r = r + \" \" + ok + v + f0;\n"
     "RecvMsgFor2Field(0, 8, 0, 2, 1, 5, 2, from, v, f0, n, ok);\n"
     "r = r + \" \" + ok;\n"
     "RecvMsgForType(0, 8, \"t1\", from, f0, n, ok);\n"
     "r = r + \" \" + ok + f0 + n;\n"
     "k = ClearMsgForType(0, 8, \"t1\");\n"
     "r = r + \" \" + k;\n",
     "21 0 1t22 0 112 1"},
    {"clearing by field, by sender and all",
     "SetMsgField(2, \"z\");\n"
     "SendMsg(0, 9, 1, 3);\n"
     "SendMsg(0, 9, 2, 3);\n"
     "SendMsg(0, 9, 3, 2);\n"
     "a = ClearMsgForField(0, 9, 2, \"z\");\n"
     "b = ClearMsgFrom(0, 9, 1);\n"
     "c = ClearMsgFrom(0, 9, 0);\n"
     "d = ClearMsg(0, 9);\n"
     "r = \"\" + a + b + c + d;\n",
     "2010"},
    {"current message fields",
     "a = SetMsgField(20, 1);\n"
     "b = SetMsgField(-1, 1);\n"
     "SetMsgField(1, \"hi\");\n"
     "v = 0;\n"
     "c = GetMsgField(1, v);\n"
     "d = GetMsgField(20, v);\n"
     "x = GetMsgFieldVal(1);\n"
     "r = \"\" + a + b + c + d + v + x;\n",
     "-1-10-1hihi"},
};

TEST_F(MsgBuiltinsTest, ScriptRows) {
  for (const ScriptRow& row : kRows) {
    SCOPED_TRACE(row.name);
    // A row that does not compile ends the test here, and the rows after it do not run.
    ASSERT_NE(Load(0, row.script), nullptr);
    RunHere(0);
    EXPECT_EQ(Var(0, "r"), row.expected);
    // The rows share one test, so the fixture is cycled by hand to give the next row empty queues
    // and a fresh script. TearDown must come first: it returns to the old working directory, which
    // SetUp then records again. The SetUp after the last row is paired with the framework's own
    // TearDown.
    TearDown();
    SetUp();
  }
}

// The returned number counts matches, not pieces: it is 5 although two pieces are left out. A
// piece that does not fit is skipped and the later ones are still tried, which is how the 44
// characters get in after the third 1000.
TEST_F(MsgBuiltinsTest, ReadMsgForLeavesOutPiecesReaching2047Characters) {
  TagTelBasic* s = Load(0,
                        "t = \"\";\n"
                        "k = ReadMsgFor(0, 5, -2, 0, -1, t);\n"
                        "n = 0;\n"
                        "Len(t, n);\n"
                        "r = \"\" + k + \" \" + n;\n");
  ASSERT_NE(s, nullptr);
  TagMsgList& q = MsgQueuesOf(*s).queues[5];
  // A comma precedes each piece but the first, so 44 characters cost 45 and the last single one
  // costs 2.
  for (size_t size : {1000u, 1000u, 1000u, 44u, 1u}) {
    TagMsgFields m;
    m.value.SetText(std::string(size, 'x'));
    q.Push(m);
  }
  RunHere(0);
  // 1000 + 1001 = 2001; the third would pass 2047; 2001 + 45 = 2046 fits; 2048 would not.
  EXPECT_EQ(Var(0, "r"), "5 2046");
}

TEST_F(MsgBuiltinsTest, SystemQueuesAreSharedAndLineQueuesBelongToTheirScript) {
  ASSERT_NE(Load(1, "x = 1;\n"), nullptr);
  ASSERT_NE(Load(0,
                 "a = SendMsg(-1, 12, \"sys\", 0);\n"
                 "b = SendMsg(1, 12, \"line1\", 0);\n"
                 "r = \"\" + a + b;\n"),
            nullptr);
  RunHere(0);
  // Both sends use queue number 12, yet each returns 1: each message is the first in a queue of
  // its own.
  EXPECT_EQ(Var(0, "r"), "11");
  TagMsgFields m;
  ASSERT_TRUE(SystemQueue(12).Take(AnyMsg(), &m));
  EXPECT_EQ(m.value.ToText(), "sys");
  // The sender is recorded as the line whose script made the call, also for a system queue.
  EXPECT_EQ(m.fromLine, 0);
  ASSERT_TRUE(MsgQueuesOf(*LineAt(1).script).queues[12].Take(AnyMsg(), &m));
  EXPECT_EQ(m.value.ToText(), "line1");
}

}  // namespace
}  // namespace vz::test
