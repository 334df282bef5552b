/*
 * Pins down what a script value does when it is converted, assigned, used as a dictionary or
 * combined by operators. Some tests call the value directly; others compile and run an expression,
 * whose result is read back as "type:text" with 0 for NULL, 1 for text, 2 for integer and 3 for
 * float. Dictionaries live in one shared store and are held by reference, so tests that check for
 * leaks compare its live count before and after.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/TagCalculate.h"
#include "engine/TagMapObject.h"
#include "ScriptFixture.h"

namespace vz {
namespace {

using test::ExprScope;

// Conversions cut rather than round or fail: "12ab" gives its leading 12, -3.9 gives -3, and NULL
// gives 0. A dictionary reads as its handle.
TEST(Value, ConversionsToIntFloatAndText) {
  TagVar s, i, f, n, d;
  s.SetText("12ab");
  i.SetInt(-7);
  f.SetFloat(-3.9);
  d.SetMap(TagMapObject::Store().Create());
  EXPECT_EQ(s.ToInt(), 12);
  EXPECT_EQ(f.ToInt(), -3);
  EXPECT_EQ(n.ToInt(), 0);
  EXPECT_EQ(d.ToInt(), d.handle());
  EXPECT_DOUBLE_EQ(s.ToFloat(), 12.0);
  // "12ab" has four bytes, and the buffer counts one more for the closing zero.
  EXPECT_EQ(s.intField(), 5) << "a text's integer field is its buffer size";
  struct Case {
    double value;
    const char* text;
  };
  // A whole float keeps its point, so 3.0 becomes "3." and its text differs from that of the
  // integer 3.
  for (Case c : {Case{3.0, "3."}, Case{2.5, "2.5"}, Case{0.5, "0.5"}, Case{-1.25, "-1.25"}, Case{100.0, "100."}}) {
    f.SetFloat(c.value);
    EXPECT_EQ(f.ToText(), c.text);
  }
  EXPECT_EQ(n.ToText(), "NULL");
  EXPECT_EQ(s.ToText(true), "\"12ab\"");
  // The two fours differ in origin: -7 is two characters as text, so an integer's length is not
  // that of its text, while "12ab" really has four bytes.
  EXPECT_EQ(i.Length(), 4);
  EXPECT_EQ(s.Length(), 4);
}

TEST(Value, TextsKeepZeroBytes) {
  TagVar a, b;
  // The length is passed explicitly, because a string built from the bare literal would stop at
  // the first zero byte.
  a.SetText(std::string("a\0b", 3));
  b.Assign(a);
  EXPECT_EQ(b.Length(), 3);
  EXPECT_EQ(b.text(), std::string("a\0b", 3));
  ExprScope e;
  e.Var("z")->SetText(std::string("\0z", 2));
  e.Assign("x", "z + z;");
  EXPECT_EQ(e.Var("x")->text(), std::string("\0z\0z", 4));
}

TEST(Value, ConstantsIgnoreWrites) {
  TagTelBasic s;
  TagVar one(1);
  for (const char* name : {"true", "_lineNo", "NULL", "false"}) {
    TagVar* v = s.FindVar(name);
    ASSERT_NE(v, nullptr) << name;
    std::string before = v->ToText();
    v->Assign(one);
    v->SetText("x");
    v->SetInt(9);
    EXPECT_EQ(v->ToText(), before) << name;
    // Asking a constant for an entry to write yields the shared null value, so the constant does
    // not turn into a dictionary.
    EXPECT_EQ(v->ElementForWrite(one), &TagVar::SharedNull()) << name;
  }
}

TEST(Value, SystemVariablesInOrder) {
  TagTelBasic s;
  const char* names[] = {"_tempVal", "_retVal", "_lineNo", "_lineType", "_linesCount", "_nvsFile", "_nvsDir",
                         "true", "false", "NULL"};
  // An assertion rather than an expectation, as the loop below indexes ten variables.
  ASSERT_GE(s.Vars().size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Vars()[i]->name(), names[i]);
  EXPECT_EQ(s.RetVal()->ToInt(), -1);
  EXPECT_EQ(s.FindVar("NULL")->type(), kNull);
  EXPECT_EQ(s.FindVar("true")->ToInt(), 1);
}

TEST(Value, DictionaryKeysOfThreeTypesAreDistinct) {
  ExprScope e;
  TagVar* d = e.Var("d");
  TagVar k1(1), ks, kf, va, vb, vc;
  ks.SetText("1");
  kf.SetFloat(1.0);
  va.SetText("a");
  vb.SetText("b");
  vc.SetText("c");
  d->ElementForWrite(k1)->Assign(va);
  d->ElementForWrite(ks)->Assign(vb);
  d->ElementForWrite(kf)->Assign(vc);
  EXPECT_EQ(d->Length(), 3);
  std::vector<TagKey> keys = d->KeysSnapshot();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].type, kInt);
  EXPECT_EQ(keys[1].type, kString);
  EXPECT_EQ(keys[2].type, kFloat);
  EXPECT_EQ(d->ElementForRead(ks)->text(), "b");
  TagVar key, value;
  // EntryAt returns the index it was given on success, -2 past the last entry, and -1 when the
  // value is not a dictionary.
  EXPECT_EQ(d->EntryAt(2, &key, &value), 2);
  EXPECT_EQ(key.type(), kFloat);
  EXPECT_EQ(value.text(), "c");
  EXPECT_EQ(d->EntryAt(3, &key, &value), -2);
  EXPECT_EQ(va.EntryAt(0, &key, &value), -1);
}

TEST(Value, NullKeyIsIntegerZeroAndIterationOrder) {
  TagVar d, zero(0), null, v;
  v.SetText("z");
  d.ElementForWrite(null)->Assign(v);
  EXPECT_EQ(d.ElementForRead(zero)->text(), "z");
  TagVar s, f, k5(5);
  s.SetText("b");
  f.SetFloat(-2.5);
  d.ElementForWrite(s)->SetInt(1);
  d.ElementForWrite(f)->SetInt(2);
  d.ElementForWrite(k5)->SetInt(3);
  // Iteration ignores insertion order: integers come first in rising order, then texts, then
  // floats, so -2.5 is last although it is the smallest number and was added before 5.
  std::vector<TagKey> keys = d.KeysSnapshot();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].i, 0);
  EXPECT_EQ(keys[1].i, 5);
  EXPECT_EQ(keys[2].s, "b");
  EXPECT_EQ(keys[3].f, -2.5);
}

TEST(Value, DictionariesAreSharedAndReleased) {
  size_t live = TagMapObject::Store().Live();
  {
    ExprScope e;
    e.Var("a")->ElementForWrite(TagVar(0))->SetInt(0);
    e.Assign("b", "a;");
    TagVar one(1), five(5);
    // b shares a's dictionary instead of copying it, so an entry written through b is read through
    // a.
    e.Var("b")->ElementForWrite(one)->Assign(five);
    EXPECT_EQ(e.Var("a")->ElementForRead(one)->ToInt(), 5);
    // A dictionary stored in another keeps it alive after the variables let go.
    e.Var("c")->ElementForWrite(one)->Assign(*e.Var("a"));
    e.Var("a")->SetInt(0);
    e.Var("b")->SetInt(0);
    // a and b no longer hold the first dictionary, but c[1] does; with c's own that makes two
    // above the starting count.
    EXPECT_EQ(TagMapObject::Store().Live(), live + 2) << "c and the dictionary held in c[1]";
    EXPECT_EQ(e.Var("c")->ElementForRead(one)->ElementForRead(one)->ToInt(), 5);
  }
  EXPECT_EQ(TagMapObject::Store().Live(), live);
}

// The source lives inside the dictionary that the assignment gives up. "inner" must be taken over
// before that release, or the copy would read a destroyed entry.
TEST(Value, AssigningAnEntryOfTheOwnDictionaryIsSafe) {
  TagVar a, one(1);
  a.ElementForWrite(one)->SetText("inner");
  a.Assign(*a.ElementForRead(one));  // releases the dictionary that holds the source
  EXPECT_EQ(a.type(), kString);
  EXPECT_EQ(a.text(), "inner");
}

TEST(Value, TextFormOfDictionaries) {
  TagVar d, k1(1), ks, kf, v;
  ks.SetText("k");
  kf.SetFloat(0.5);
  v.SetText("s");
  d.ElementForWrite(k1)->Assign(v);
  d.ElementForWrite(ks)->SetInt(2);
  d.ElementForWrite(kf)->SetFloat(1.5);
  // A float key is written with six decimals, 0.500000, while a float value uses the short form,
  // 1.5. Text keys and text values are quoted.
  EXPECT_EQ(d.ToText(), "{\r\n1:\"s\",\r\n\"k\":2,\r\n0.500000:1.5\r\n}");
  TagVar self(2);
  d.ElementForWrite(self)->Assign(d);
  EXPECT_NE(d.ToText().find("2:{...}"), std::string::npos);
  // A cycle through another dictionary also ends in "{...}" instead of recursing forever.
  TagVar e;
  e.ElementForWrite(k1)->Assign(d);
  d.ElementForWrite(ks)->Assign(e);
  EXPECT_NE(d.ToText().find("{...}"), std::string::npos);
  // Both cycles are cut by hand: a dictionary that reaches itself holds a reference to itself, so
  // letting go of the variables alone would not release it.
  d.ElementForWrite(self)->SetNull();
  d.ElementForWrite(ks)->SetNull();
}

TEST(Value, EqualityAndOrdering) {
  ExprScope e;
  struct Case {
    const char* expr;
    const char* result;
  };
  e.Var("s5")->SetText("5");
  e.Var("sa")->SetText("a");
  e.Var("sb")->SetText("b");
  e.Var("n")->SetNull();
  e.Var("d1")->ElementForWrite(TagVar(1))->SetInt(1);
  e.Var("d2")->ElementForWrite(TagVar(1))->SetInt(1);
  e.Var("d2")->ElementForWrite(TagVar(2))->SetInt(1);
  // NULL equals NULL but not 0. A text compares with a number from either side, so "5" equals 5 in
  // both orders.
  const Case cases[] = {
      {"n == 0;", "2:0"},     {"n == NULL;", "2:1"},   {"s5 == 5;", "2:1"},   {"5 == s5;", "2:1"},
      {"1.0 == 1;", "2:1"},   {"sa == sa;", "2:1"},    {"sa == sb;", "2:0"},  {"sa < sb;", "2:1"},
      {"d2 > d1;", "2:1"},    {"d1 == d1;", "2:1"},    {"d1 == d2;", "2:0"},  {"n > n;", "2:0"},
      {"sa >= sa;", "2:1"},   {"2 <= 1;", "2:0"},      {"sa != sb;", "2:1"},  {"s5 > 4.5;", "2:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.Eval(c.expr), c.result) << c.expr;
}

TEST(Value, ArithmeticRules) {
  ExprScope e;
  e.Var("s")->SetText("ab");
  e.Var("empty")->SetText("");
  e.Var("n")->SetNull();
  e.Var("f3")->SetFloat(3.0);
  e.Var("fh")->SetFloat(0.5);
  e.Var("y")->SetFloat(2.5);
  e.Var("big")->SetInt(2147483647);
  struct Case {
    const char* expr;
    const char* result;
  };
  // The left operand picks the kind of sum: "1" + 2 is the text "12", 1 + "2" is 3. Integers wrap,
  // so 2147483647 + 1 gives -2147483648, and the smallest integer divided by -1 stays itself.
  // Shift counts are taken modulo 32, so 1 << 33 shifts by 1 and gives 2. Logic works on integers:
  // 0.5 is cut to 0 and makes && false, and "ab" reads as 0, so !s is 1.
  const Case cases[] = {
      {"\"v\" + f3;", "1:\"v3.\""},       {"\"v\" + fh;", "1:\"v0.5\""},  {"1 + \"2\";", "2:3"},
      {"\"1\" + 2;", "1:\"12\""},         {"s + n;", "1:\"ab\""},         {"n + s;", "0:NULL"},
      {"empty + s;", "1:\"ab\""},         {"big + 1;", "2:-2147483648"},  {"1.5 + 1;", "3:2.5"},
      {"7 / 2;", "2:3"},                  {"7.0 / 2;", "3:3.5"},          {"-7 / 2;", "2:-3"},
      {"\"ab\" * 3;", "1:\"ababab\""},    {"\"ab\" * -1;", "1:\"\""},     {"\"\" * 2000000000;", "1:\"\""},     {"2 * 2.5;", "3:5."},
      {"7 % 3;", "2:1"},                  {"5 - 7;", "2:-2"},             {"5 - 0.5;", "3:4.5"},
      {"-y;", "3:-2.5"},                  {"!0;", "2:1"},                 {"!s;", "2:1"},
      {"~0;", "2:-1"},                    {"0.5 && 1;", "2:0"},           {"1 || 0;", "2:1"},
      {"6 & 3;", "2:2"},                  {"6 | 3;", "2:7"},              {"6 ^ 3;", "2:5"},
      {"1 << 33;", "2:2"},                {"-8 >> 1;", "2:-4"},           {"-2147483648 / -1;", "2:-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.Eval(c.expr), c.result) << c.expr;
}

// A text reads as an integer the way atol reads it, whatever its first byte.
TEST(Value, TextsReadAsIntegers) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // The bytes @, [, ` and { are the ASCII neighbours of the letter ranges, where a quick letter
  // test could be off by one. 99999999999 keeps its low 32 bits: less 23 times 4294967296 it is
  // 1215752191.
  const Case cases[] = {
      {"abc", 0},   {"Zz9", 0},     {"x12", 0},    {"@1", 0},    {"[2", 0},          {"`3", 0},
      {"{4", 0},    {"", 0},        {"12ab", 12},  {" 7", 7},    {"\t-5x", -5},      {"+3", 3},
      {"0x10", 0},  {"-0", 0},      {"\n\v\f\r 8", 8}, {"99999999999", 1215752191},
  };
  for (const Case& c : cases) {
    TagVar t;
    t.SetText(c.text);
    EXPECT_EQ(t.ToInt(), c.value) << '"' << c.text << '"';
  }
}

// text + value where the target is also an operand, or holds a longer text
// than the sum: the sum is whole and the other operand unchanged.
TEST(Value, TextSumsIntoAnOperandOrAReusedTarget) {
  const std::string longText = "the quick brown fox jumps over the lazy dog";
  struct Case {
    const char* target;
    const char* rhs;
    std::string expected;
  };
  // In "s + s" the target is both operands, so growing or overwriting its buffer too early would
  // spoil the source. "short + 7" puts three bytes where eight stood, and nothing of the old text
  // may remain. The d case replaces a dictionary.
  const Case cases[] = {
      {"s", "\"x\" + s;", "x" + longText},
      {"s", "s + s;", longText + longText},
      {"s", "s + 12;", longText + "12"},
      {"t", "s + 12;", longText + "12"},
      {"t", "\"ab\" + lo;", "ab-2147483648"},
      {"t", "\"ab\" + 2.5;", "ab2.5"},
      {"t", "short + 7;", "ab7"},
      {"t", "t + t;", "old textold text"},
      {"t", "\"<\" + t;", "<old text"},
      {"d", "short + 1;", "ab1"},
  };
  for (const Case& c : cases) {
    ExprScope e;
    e.Var("s")->SetText(longText);
    e.Var("short")->SetText("ab");
    // The smallest integer has the longest text, eleven characters with its sign.
    e.Var("lo")->SetInt(INT32_MIN);
    e.Var("t")->SetText("old text");
    e.Var("d")->SetMap(TagMapObject::Store().Create());
    ASSERT_TRUE(e.Assign(c.target, c.rhs)) << e.error;
    EXPECT_EQ(e.Var(c.target)->ToText(), c.expected) << c.target << " = " << c.rhs;
    // The size field must follow the new text even in a reused buffer: "ab7" gives 4, its three
    // bytes and the closing zero.
    EXPECT_EQ(e.Var(c.target)->intField(), static_cast<int32_t>(c.expected.size() + 1)) << c.rhs;
    if (std::string(c.target) != "s") {
      EXPECT_EQ(e.Var("s")->ToText(), longText) << c.rhs;
    }
  }
}

TEST(Value, DivisionByZeroLeavesTheTargetUnchanged) {
  ExprScope e;
  // A divisor as small as 0.0005 counts as zero too, for a float and for an integer on the left.
  for (const char* expr : {"1.0 / 0.0005;", "5 / 0;", "5 % 0;", "1 / 0.0005;", "e / 0;"}) {
    e.Var("e")->SetText("x");
    // Eval writes into x, so x is set again for each expression; getting "keep" back means the
    // failed operation wrote nothing.
    e.Var("x")->SetText("keep");
    EXPECT_EQ(e.Eval(expr), "1:\"keep\"") << expr;
  }
}

TEST(Value, DictionaryOperators) {
  ExprScope e;
  TagVar* a = e.Var("a");
  TagVar* b = e.Var("b");
  TagVar k1(1), k2(2), k3(3);
  a->ElementForWrite(k1)->SetInt(10);
  a->ElementForWrite(k2)->SetNull();
  b->ElementForWrite(k2)->SetInt(20);
  b->ElementForWrite(k3)->SetInt(30);
  // a is {1:10, 2:NULL} and b is {2:20, 3:30}. The sum has keys 1, 2 and 3, the product the shared
  // key 2 with b's 20 because a's is NULL, and the difference key 1 alone.
  e.Assign("u", "a + b;");
  TagVar* u = e.Var("u");
  EXPECT_EQ(u->Length(), 3);
  EXPECT_EQ(u->ElementForRead(k2)->ToInt(), 20) << "a NULL entry on the left is filled from the right";
  e.Assign("i", "a * b;");
  EXPECT_EQ(e.Var("i")->Length(), 1);
  EXPECT_EQ(e.Var("i")->ElementForRead(k2)->ToInt(), 20);
  e.Assign("m", "a - b;");
  EXPECT_EQ(e.Var("m")->Length(), 1);
  EXPECT_EQ(e.Var("m")->ElementForRead(k1)->ToInt(), 10);
  // This operator changes b itself, and r receives the same dictionary, not a copy. It therefore
  // comes after the expressions that need both entries of b.
  e.Assign("r", "b >> 3;");
  EXPECT_EQ(b->Length(), 1);
  EXPECT_EQ(e.Var("r")->handle(), b->handle());
  EXPECT_EQ(e.Eval("a[1];"), "2:10");
  // A missing key reads as NULL without an error, while a variable that was never assigned, like
  // s, stops the expression.
  EXPECT_EQ(e.Eval("a[9];"), "0:NULL");
  EXPECT_EQ(e.Eval("s[1];"), "error:表达式中的变量没有预先赋值:s");
}

// Dictionary entries keep the float, function and dictionary fields in one
// place: moving a value through every type must leave nothing of the
// previous one behind, and dictionary references must balance.
TEST(Value, EveryTypeChangeKeepsOnlyTheNewValue) {
  // Function values point at this script, so it is declared outside the loops and outlives them.
  TagTelBasic flow;
  size_t liveBefore = TagMapObject::Store().Live();
  auto make = [&](int32_t type, TagVar& v) {
    switch (type) {
      case kString: v.SetText("a longer text than fits a small buffer"); break;
      case kInt: v.SetInt(42); break;
      case kFloat: v.SetFloat(2.5); break;
      case kMap: v.ElementForWrite(TagVar(1))->SetInt(7); break;
      case kFunc: v.SetFunction(&flow); break;
      default: v.SetNull(); break;
    }
  };
  const int32_t types[] = {kNull, kString, kInt, kFloat, kMap, kFunc};
  // Six types in both roles give 36 pairs, including a type replaced by itself.
  for (int32_t from : types) {
    for (int32_t to : types) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      TagVar source, expected, assigned, entry;
      make(to, source);
      make(to, expected);
      make(from, assigned);
      assigned.Assign(source);
      // Through a dictionary entry, which lives in a dense block.
      TagVar* slot = entry.ElementForWrite(TagVar(0));
      // entry gets no further keys after this one, so slot keeps pointing at its element through
      // both writes.
      make(from, *slot);
      slot->Assign(source);
      for (TagVar* v : {&assigned, slot}) {
        EXPECT_EQ(v->type(), to);
        EXPECT_EQ(v->function(), to == kFunc ? &flow : nullptr);
        // The fields share storage, so a handle or function pointer left behind would show up here
        // as a float other than 0.0.
        EXPECT_DOUBLE_EQ(v->floatField(), to == kFloat ? 2.5 : 0.0);
        EXPECT_EQ(v->text(), to == kString ? source.text() : "");
        if (to == kMap) {
          // Compared with source, not expected: assignment shares the dictionary, while expected
          // built one of its own with another handle.
          EXPECT_EQ(v->handle(), source.handle());
          EXPECT_EQ(v->Length(), 1);
        } else {
          EXPECT_EQ(v->ToText(), expected.ToText());
        }
      }
    }
  }
  EXPECT_EQ(TagMapObject::Store().Live(), liveBefore) << "every dictionary made here is released";
}

}  // namespace
}  // namespace vz
