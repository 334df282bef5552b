#include <gtest/gtest.h>

#include "engine/TagCalculate.h"
#include "ScriptFixture.h"

namespace vz {
namespace {

using test::ExprScope;

// What form an assignment right side compiles into.
std::string FormOf(const TagOper* op) {
  if (dynamic_cast<const TagCalculate*>(op)) return "calc";
  if (dynamic_cast<const TagMulPlus*>(op)) return "chain";
  // The digit is the number of steps, so "expre2" has two. A null op fails every cast and ends as
  // "none".
  if (auto* e = dynamic_cast<const TagExpre*>(op)) return "expre" + std::to_string(e->size());
  return "none";
}

TEST(Expression, ChoiceOfForm) {
  ExprScope e;
  for (const char* n : {"a", "b", "c", "d"}) e.Var(n)->SetInt(2);
  struct Case {
    const char* rhs;
    const char* form;
    const char* value;
  };
  // At most one operator on plain operands fits "calc", while brackets or an index need a TagExpre
  // even with a single step. Three operands joined by '+' still make two steps; the rows with four
  // become a chain. In "a - -1" the second minus belongs to the number, or the sign takes a step
  // of its own: either way the value is 2 + 1 = 3. The value column is the type number, a colon
  // and the text, with strings in quotes.
  const Case cases[] = {
      {"5", "calc", "2:5"},
      {"a + b;", "calc", "2:4"},
      {"-a;", "calc", "2:-2"},
      {"a + b + c + d;", "chain", "2:8"},
      {"a + b + c;", "expre2", "2:6"},
      {"(a + b) * c;", "expre2", "2:8"},
      {"a + b * c;", "expre2", "2:6"},
      {"a[1];", "expre1", "0:NULL"},
      {"\"x\" + a + \"y\" + b;", "chain", "1:\"x2y2\""},
      {"(a);", "expre1", "2:2"},
      {"a - -1;", "expre2", "2:3"},
  };
  for (const Case& c : cases) {
    auto op = e.Assign("x", c.rhs);
    ASSERT_NE(op, nullptr) << c.rhs << ": " << e.error;
    EXPECT_EQ(FormOf(op.get()), c.form) << c.rhs;
    TagVar* x = e.Var("x");
    EXPECT_EQ(std::to_string(x->type()) + ":" + x->ToText(true), c.value) << c.rhs;
  }
}

TEST(Expression, StepCountIsTheResult) {
  ExprScope e;
  for (const char* n : {"a", "b", "c"}) e.Var(n)->SetInt(1);
  e.Assign("y", "a + b * c;");
  // The product and the sum are one step each; a lone literal, below, needs none.
  EXPECT_EQ(e.lastResult, 2);
  e.Assign("y", "1");
  EXPECT_EQ(e.lastResult, 0);
}

TEST(Expression, IntermediatesAreNamedByTheMainCounter) {
  ExprScope e;
  for (const char* n : {"a", "b", "c"}) e.Var(n)->SetInt(3);
  auto op = e.Assign("x", "(a + b) * c;");
  auto* expre = dynamic_cast<TagExpre*>(op.get());
  ASSERT_NE(expre, nullptr);
  // The scope has no frame: a reference is the variable's address.
  EXPECT_EQ(expre->step(0).target.In(nullptr).name(), "__m0");
  EXPECT_EQ(expre->step(0).target.In(nullptr).note(), "中间变量");
  EXPECT_EQ(expre->step(1).target, TagRef::To(e.Var("x")));
  EXPECT_EQ(expre->step(1).left, expre->step(0).target);
  EXPECT_EQ(e.Var("x")->ToInt(), 18);
}

TEST(Expression, EqualsSignWarnsAndCompares) {
  ExprScope e;
  e.Var("a")->SetInt(1);
  std::string err, warn;
  // A single '=' still compiles, so the caller has to look at warn as well as at the returned
  // pointer.
  auto expr = CompileExpression(&e.script, "a = 1", e.script.TempVal(), nullptr, &err, &warn);
  ASSERT_NE(expr, nullptr) << err;
  EXPECT_EQ(warn, "'='比较将来可能不再支持, 在表达式中最好使用'=='表示等于比较");
  expr->run();
  EXPECT_EQ(e.script.TempVal()->ToInt(), 1);
}

TEST(Expression, LiteralsAreReused) {
  ExprScope e;
  e.Var("a")->SetInt(0);
  size_t before = e.script.Vars().size();
  size_t constantsBefore = e.script.Constants().size();
  e.Assign("x", "a + 7;");
  e.Assign("y", "a + 7;");
  e.Assign("z", "\"q\" + 7;");
  // x, y and z among the variables; one constant 7 and one constant "q"
  // among the program's constants
  EXPECT_EQ(e.script.Vars().size(), before + 3);
  EXPECT_EQ(e.script.Constants().size(), constantsBefore + 2);
  TagVar* seven = e.script.LiteralInt(7);
  // Asking for 7 again returns the existing object. It sits at the first new index because "a + 7"
  // was compiled before "q" appeared.
  EXPECT_EQ(seven, e.script.Constants()[constantsBefore].get());
  EXPECT_TRUE(seven->isConst);
  EXPECT_EQ(seven->note(), "CONST");
  EXPECT_TRUE(seven->name().empty());
}

TEST(Expression, StringEscapes) {
  ExprScope e;
  EXPECT_EQ(e.Eval("\"a\\\"b\\\\c\\n\";"), "1:\"a\"b\\c\n\"");
  EXPECT_EQ(e.Eval("\"a;b\" + \"c\";"), "1:\"a;bc\"");
}

TEST(Expression, ComplexErrors) {
  ExprScope e;
  e.Var("a")->SetInt(1);
  e.Var("s")->SetText("x");
  struct Case {
    const char* expr;
    const char* error;
  };
  // Many messages start with the source read up to the failure, as in "1 + Len(", and some end in
  // a space; both are part of the compared text.
  const Case cases[] = {
      {"", "语法错误, 表达式为空！"},
      {"+ -", "语法错误, 缺少操作符!"},
      {"a b", "语法错误, 缺少操作符:a b"},
      {"\"x\" a", "语法错误, 缺少操作符:\"x\" a"},
      {"(a + 1", "(a + 1没有匹配的括号 "},
      {"a + 1)", "a + 1)没有匹配的括号 "},
      {"a[1", "a[1没有匹配的括号 "},
      {"1 + Len(s)", "1 + Len(复杂表达式内暂不支持函数调用 "},
      {"a +", "a +缺少可操作的数 "},
      {"q + 1", "表达式中的变量没有预先赋值:q"},
      {"a , 1", "a ,语法错误 "},
      {"\"abc", "语法错误: 字符串没有结束"},
      {"a + \xe4\xb8\xad", "非法字符"},
  };
  for (const Case& c : cases) {
    std::string err, warn;
    auto expr = CompileExpression(&e.script, c.expr, e.script.TempVal(), nullptr, &err, &warn);
    EXPECT_EQ(expr, nullptr) << c.expr;
    EXPECT_EQ(err, c.error) << c.expr;
  }
}

TEST(Expression, AssignmentErrors) {
  ExprScope e;
  e.Var("a")->SetInt(1);
  struct Case {
    const char* rhs;
    const char* error;
  };
  // A right side has its own checks before the expression's: "a +" gives a different message here
  // than in CompileExpression, and "a + b * c" needs its semicolon although a lone "5" compiles
  // without one.
  const Case cases[] = {
      {"", "表达式为空"},
      {" ;", "表达式为空"},
      {"a + b * c", "缺少结束的分号"},
      {"\"abc", "语法错误: 字符串没有结束"},
      {"{", "语法错误: '{'或'}'必需单独一行"},
      {"a ? 1", "语法错"},
      {"a; b", "语法错"},
      {"12ab", "语法错"},
      {"b", "表达式中的变量没有预先赋值:b"},
      {"1 + Len(a);", "1 + Len(复杂表达式内暂不支持函数调用 "},
      {"a +", "没有可操作的变量."},
  };
  for (const Case& c : cases) {
    auto op = e.Assign("x", c.rhs);
    EXPECT_EQ(op, nullptr) << c.rhs;
    EXPECT_EQ(e.error, c.error) << c.rhs;
  }
}

TEST(Expression, SimpleSplitter) {
  struct Case {
    const char* text;
    const char* left;
    char op;
    const char* right;
    const char* error;
  };
  // The operator is reduced to one character: '==' and '=' both give '=', '!=' and a '!' between
  // operands both give '#'. 0 means a lone operand, as in "-5", where the minus is part of the
  // number.
  const Case cases[] = {
      {"a == b", "a", '=', "b", ""},     {"a = b", "a", '=', "b", ""},   {"a != b", "a", '#', "b", ""},
      {"a >= b", "a", 'g', "b", ""},     {"a <= b", "a", 'l', "b", ""},  {"a || b", "a", 'o', "b", ""},
      {"a && b", "a", 'a', "b", ""},     {"a >> b", "a", 'R', "b", ""},  {"a << b", "a", 'L', "b", ""},
      {"!a", "", '!', "a", ""},          {"a ! b", "a", '#', "b", ""},   {"-5", "-5", 0, "", ""},
      {"x - 5", "x", '-', "5", ""},      {"a:b", "", 0, "", "不支持的操作符"},
      {"a + b + c", "", 0, "", "操作符错误: 出现多个操作符"}, {"a b", "", 0, "", "语法错误: 缺少操作符"},
      {"a; x", "", 0, "", "语法错误"},    {"\"ab", "", 0, "", "语法错误: 字符串没有结束"},
      {"1x + 2", "", 0, "", "语法错误"},
  };
  for (const Case& c : cases) {
    SimpleSplit s = SplitSimple(c.text);
    EXPECT_EQ(s.error, c.error) << c.text;
    // Rows with an error leave the other columns blank, so only the message is compared.
    if (!*c.error) {
      EXPECT_EQ(s.left, c.left) << c.text;
      EXPECT_EQ(s.op, c.op) << c.text;
      EXPECT_EQ(s.right, c.right) << c.text;
    }
  }
}

TEST(Expression, BothSidesOfLogicalOperatorsAreEvaluated) {
  ExprScope e;
  e.Var("a")->SetInt(1);
  // Short-circuit evaluation would leave this entry in place and the length at 1.
  e.Var("d")->ElementForWrite(TagVar(1))->SetInt(4);
  // The right side removes a key: the removal happens although the left side is true.
  e.Assign("x", "a || (d >> 1);");
  EXPECT_EQ(e.Var("x")->ToInt(), 1);
  EXPECT_EQ(e.Var("d")->Length(), 0);
}

TEST(Expression, PrecedenceAndAssociativity) {
  ExprScope e;
  struct Case {
    const char* expr;
    int value;
  };
  // Operators group from the left: 10 - 4 - 3 is 3, not 9. Unlike in C, '&&' does not bind tighter
  // than '||', so 1 || 0 && 0 is (1 || 0) && 0 = 0. Shifts come after sums: 1 << 3 = 8.
  const Case cases[] = {
      {"2 + 3 * 4;", 14},          {"(2 + 3) * 4;", 20},     {"10 - 4 - 3;", 3},       {"1 + 2 == 3;", 1},
      {"1 << 2 + 1;", 8},          {"6 & 3 == 3;", 0},       {"1 || 0 && 0;", 0},      {"-2 * -3;", 6},
      {"!0 + 1;", 2},              {"100 / 10 / 5;", 2},     {"7 % 4 * 2;", 6},        {"~1 + 1;", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(e.Eval(c.expr), "2:" + std::to_string(c.value)) << c.expr;
}

TEST(Expression, TargetKeyWritesTheEntry) {
  ExprScope e;
  e.Var("a")->SetInt(2);
  TagVar* d = e.Var("d");
  TagVar* k = e.script.LiteralText("k");
  std::string err, warn;
  // With a key given, the result 2 * 3 + 1 = 7 goes into the entry d["k"]. Compiling alone writes
  // nothing there; the run does.
  auto op = CompileRightSide(&e.script, "a * 3 + 1;", d, k, &err, &warn);
  ASSERT_NE(op, nullptr) << err;
  op->run();
  EXPECT_EQ(d->ElementForRead(*k)->ToInt(), 7);
}

}  // namespace
}  // namespace vz
