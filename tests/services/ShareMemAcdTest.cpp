// Shared value stores and the ACD list: key kinds, arithmetic, exchange,
// find-and-claim across lines, the group pick and group deletion.
#include <gtest/gtest.h>

#include "LinesFixture.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

// Checks the shared value stores and the ACD list in two ways: short scripts that join their
// results into one text r, and direct calls on the service objects. Scripts are loaded first,
// because a line's store is reached through its script, and then run on one line while the others
// only hold data. In the ACD tests a message goes into a named group, is read under a line's claim
// or taken by a field's value, and its group vanishes with its last message.
class ShareMemTest : public LinesFixture {};

TEST_F(ShareMemTest, KeyKindsStayApartAndAbsentKeysChangeNothing) {
  ASSERT_NE(Load(0,
                 "a = SetShareMem(-1, \"a\", 1);\n"
                 "b = SetShareMem(-1, 1, \"int\");\n"
                 "c = SetShareMem(-1, 1.0, \"float\");\n"
                 "d = SetShareMem(-1, \"5\", \"text five\");\n"
                 "v = \"keep\";\n"
                 "e = GetShareMem(-1, \"b\", v);\n"
                 "w = 0;\n"
                 "f = GetShareMem(-1, 1.0, w);\n"
                 "g = SetShareMem(-1, \"a\", 2);\n"
                 "r = \"\" + a + b + c + d + \" \" + e + v + \" \" + f + w + \" \" + g;\n"),
            nullptr);
  RunHere(0);
  // Setting returns how many keys of that kind the store now holds: "5" is the second text key, so
  // d is 2, and overwriting "a" leaves g at 2. The text key "b" is absent, so e is -1 and v keeps
  // its value.
  EXPECT_EQ(Var(0, "r"), "1112 -1keep 1float 2");
}

TEST_F(ShareMemTest, ArithmeticExchangeAndClear) {
  ASSERT_NE(Load(0,
                 "SetShareMem(0, 7, 5);\n"
                 "v = 0;\n"
                 "a = IncShareMem(0, 7, 1, v);\n"
                 "w = 0;\n"
                 "GetShareMem(0, 7, w);\n"
                 "r = \"\" + a + v + w;\n"
                 "x = \"none\";\n"
                 "b = IncShareMem(0, 8, 1, x);\n"
                 "c = GetShareMem(0, 8, x);\n"
                 "r = r + \" \" + b + c + x;\n"
                 "d = DecShareMem(0, 7, 10, v);\n"
                 "o = 0;\n"
                 "e = AccShareMem(0, 7, o, \"new\");\n"
                 "GetShareMem(0, 7, w);\n"
                 "r = r + \" \" + d + v + \" \" + e + o + w;\n"
                 "f = ClearShareMem(0);\n"
                 "g = GetShareMem(0, 7, w);\n"
                 "h = SetShareMem(9999, 1, 1);\n"
                 "i = SetShareMem(1, 1, 1);\n"
                 "r = r + \" \" + f + g + h + i;\n"),
            nullptr);
  RunHere(0);
  EXPECT_EQ(Var(0, "r"), "066 -1-1none 0-4 1-4new 0-1-2-2");
}

TEST_F(ShareMemTest, FindClaimsTheFirstMatchingLineInOrder) {
  const char* states[] = {"busy", "idle", "idle"};
  for (int n = 0; n < 3; ++n) {
    TagTelBasic* s = Load(n, n == 0 ? "k = FindShareMem(\"state\", \"idle\", \"busy\");\n"
                                      "m = FindShareMem(\"state\", \"gone\", \"busy\");\n"
                                    : "x = 1;\n");
    ASSERT_NE(s, nullptr);
    TagVar key, value;
    key.SetText("state");
    value.SetText(states[n]);
    ScriptService<TagShareMem>(*s, kSlotShareMem).Set(key, value);
  }
  RunHere(0);
  EXPECT_EQ(Var(0, "k"), "1");
  EXPECT_EQ(Var(0, "m"), "-1");
  const char* after[] = {"busy", "busy", "idle"};
  for (int n = 0; n < 3; ++n) {
    TagVar key, out;
    key.SetText("state");
    ScriptService<TagShareMem>(*LineAt(n).script, kSlotShareMem).Get(key, &out);
    EXPECT_EQ(out.ToText(), after[n]) << "line " << n;
  }
}

// Field 0 is what the tests match on and field 1 identifies the message; the count of 2 is what
// Read and Recv return on success.
TagMsgFields Work(const char* tag, int32_t id) {
  TagMsgFields m;
  m.fields[0].SetText(tag);
  m.fields[1].SetInt(id);
  m.SetCount(2);
  return m;
}

// Waits until the tick count has moved past the present one, so that the
// next activity is strictly later than the last.
void NextTick() {
  // Comparing for equality keeps the wait correct when the 32-bit count wraps to zero.
  const uint32_t now = TickMs();
  while (TickMs() == now) SleepMs(1);
}

// The tests share one list instance, so their counts hold only if each starts with it empty.
class AcdListTest : public LinesFixture {};

TEST_F(AcdListTest, ReadPicksTheLongestWaitingUnclaimedGroup) {
  TagAcdList& acd = TagAcdList::Instance();
  EXPECT_EQ(acd.Send("A", Work("w", 1)), 1);
  NextTick();
  EXPECT_EQ(acd.Send("B", Work("w", 2)), 1);
  NextTick();
  TagMsgFields out;
  ASSERT_EQ(acd.Read(4, &out), 2);
  EXPECT_EQ(out.fields[1].ToInt(), 1);  // A, now claimed by line 4
  NextTick();
  ASSERT_EQ(acd.Read(5, &out), 2);
  EXPECT_EQ(out.fields[1].ToInt(), 2);  // B: A belongs to line 4
  NextTick();
  ASSERT_EQ(acd.Read(4, &out), 2);
  EXPECT_EQ(out.fields[1].ToInt(), 1);  // A again: B belongs to line 5
  EXPECT_EQ(acd.Read(6, &out), 0);      // every group is claimed
  EXPECT_EQ(acd.Num("A"), 1);           // reading removes nothing
}

TEST_F(AcdListTest, RecvTakesFromAnyGroupAndDeletesEmptiedGroups) {
  TagAcdList& acd = TagAcdList::Instance();
  acd.Send("B", Work("x", 1));
  acd.Send("B", Work("w", 2));
  acd.Send("C", Work("w", 3));
  NextTick();
  TagMsgFields out;
  ASSERT_EQ(acd.Read(4, &out), 2);  // line 4 claims B
  TagVar w;
  w.SetText("w");
  ASSERT_EQ(acd.Recv(7, 0, w, &out), 2);
  EXPECT_EQ(out.fields[1].ToInt(), 2);  // taken from B despite line 4's claim
  EXPECT_EQ(acd.Num("B"), 1);
  ASSERT_EQ(acd.Recv(7, 0, w, &out), 2);
  EXPECT_EQ(out.fields[1].ToInt(), 3);
  EXPECT_EQ(acd.Num("C"), 0);  // emptied, deleted
  EXPECT_EQ(acd.Recv(7, 0, w, &out), 0);
  // The message left in B has only fields 0 and 1, so field 5 matches nothing.
  EXPECT_EQ(acd.Recv(7, 5, w, &out), 0);

  TagVar x, y;
  x.SetText("x");
  y.SetInt(9);
  // Write sets field 1 to 9 wherever field 0 is "x" and returns the number changed; Clear then
  // finds that message by its new value, which empties B.
  EXPECT_EQ(acd.Write(0, x, 1, y), 1);
  EXPECT_EQ(acd.Write(0, w, 1, y), 0);
  EXPECT_EQ(acd.Clear(1, y), 1);
  EXPECT_EQ(acd.Num("B"), 0);
  EXPECT_EQ(acd.Clear(1, y), 0);
}

TEST_F(AcdListTest, BuiltinsUseTheCurrentMessage) {
  ASSERT_NE(Load(3,
                 "SetMsgField(0, \"w\");\n"
                 "SetMsgField(1, 11);\n"
                 "a = AcdListSend(\"G\", 25);\n"
                 "b = AcdListSend(\"G\", 2);\n"
                 "c = AcdListNum(\"G\");\n"
                 "d = AcdListNum(\"none\");\n"
                 "SetMsgField(1, 0);\n"
                 "e = AcdListRecv(1, 11);\n"
                 "v = 0;\n"
                 "GetMsgField(1, v);\n"
                 "f = AcdListRecv(0, \"w\");\n"
                 "g = AcdListNum(\"G\");\n"
                 "h = AcdListRead();\n"
                 "r = \"\" + a + b + c + d + \" \" + e + v + \" \" + f + g + h;\n"),
            nullptr);
  RunHere(3);
  // The first send asks for 25 fields but e shows 20 stored; the second keeps 2, so f is 2. Field
  // 1 was zeroed before receiving, so v being 11 proves the message was copied back.
  EXPECT_EQ(Var(3, "r"), "1220 2011 200");
}

}  // namespace
}  // namespace vz::test
