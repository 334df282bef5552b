// User-function calls: what a call copies in and out, what a function
// returns, and that no dictionary a function held outlives its call. The
// cases follow the call's short cuts (integers copied by value, a return
// that computes its own expression, the release skipped when the call took
// no dictionary) and the general paths beside them.
#include <string>

#include "CompileFixture.h"
#include "engine/ScriptLimits.h"
#include "engine/TStdOut.h"
#include "engine/TagMapObject.h"
#include "support/LogLines.h"

namespace vz {
namespace {

using test::CompileFixture;

class UserCallTest : public CompileFixture {
 protected:
  // Compiles and runs a script once; false when it does not compile.
  bool RunOnce(const std::string& text) {
    script = Compile(text);
    if (script->resultCode != 0) return false;
    script->settings.runOnce = true;
    script->PrintOut().Open("out.txt");
    script->Run();
    return true;
  }
  // "type:text" of a main-script variable after the run.
  std::string Value(const char* name) {
    TagVar* v = script->FindVar(name);
    return v ? std::to_string(v->type()) + ":" + v->ToText(true) : "missing";
  }

  std::unique_ptr<TagTelBasic> script;
};

std::string IntValue(int v) { return std::to_string(kInt) + ":" + std::to_string(v); }
std::string TextValue(const char* t) { return std::to_string(kString) + ":\"" + t + "\""; }

// Each case runs one script; every dictionary it makes is gone once the run
// has ended (the main script's own at the end of its run, a function's at
// the end of each call).
TEST_F(UserCallTest, ValuesInAndOutOfCalls) {
  const std::string add = "function add(a, b)\n{\n  return(a + b);\n}\n";
  struct Case {
    const char* name;
    std::string script;
    const char* var;
    std::string expected;
  } cases[] = {
      {"integers", add + "s = 0;\ni = 0;\nwhile (i < 5)\n{\n  s = add(s, i);\n  i++;\n}\n", "s", IntValue(10)},
      {"float argument", add + "x = add(1.5, 2);\n", "x", std::to_string(kFloat) + ":3.5"},
      {"texts", add + "t = add(\"ab\", \"cd\");\n", "t", TextValue("abcd")},
      {"integer result after a text result", add + "t = add(\"a\", \"b\");\nt = add(2, 3);\n", "t", IntValue(5)},
      {"text result after an integer result", add + "t = add(2, 3);\nt = add(\"a\", 1);\n", "t", TextValue("a1")},
      {"plain operand returned", "function id(v)\n{\n  return(v);\n}\nr = id(\"x\");\nn = id(4);\nr = r + n;\n", "r",
       TextValue("x4")},
      {"return without a target sets _retVal", add + "add(20, 22);\nr = _retVal;\n", "r", IntValue(42)},
      {"parameter changed inside reaches the argument",
       "function bump(v)\n{\n  v = v + 1;\n  return(v * 10);\n}\na = 1;\nr = bump(a);\nr = r + a;\n", "r", IntValue(22)},
      {"integer parameter given a text inside",
       "function name(v)\n{\n  v = \"n\" + v;\n  return(0);\n}\na = 7;\nname(a);\n", "a", TextValue("n7")},
      {"dictionary argument read inside",
       "function first(m)\n{\n  return(m[1] + 1);\n}\nd[1] = 5;\nr = first(d);\n", "r", IntValue(6)},
      {"dictionary argument filled inside",
       "function fill(m)\n{\n  m[\"k\"] = 3;\n  return(0);\n}\nd[1] = 1;\nfill(d);\nr = d[\"k\"];\n", "r", IntValue(3)},
      {"dictionary returned",
       "function make(n)\n{\n  m[\"k\"] = n;\n  return(m);\n}\ne = make(7);\nr = e[\"k\"];\n", "r", IntValue(7)},
      {"local dictionary, integer returned",
       "function count(n)\n{\n  m[1] = n;\n  m[2] = n;\n  c = m[1] + m[2];\n  return(c);\n}\nr = count(1);\nn = count(2);\nr = r + n;\n",
       "r", IntValue(6)},
      {"local copy of a dictionary argument",
       "function keep(p)\n{\n  q = p;\n  return(q[1]);\n}\nd[1] = 9;\nr = keep(d);\n", "r", IntValue(9)},
      {"dictionary made by a nested call and kept by the outer one",
       "function make()\n{\n  m[1] = 4;\n  return(m);\n}\nfunction outer()\n{\n  t = make();\n  return(t[1]);\n}\n"
       "r = outer();\n",
       "r", IntValue(4)},
      // A function's variables are shared by all its runs: the innermost
      // call, which takes no dictionary, still releases the one the levels
      // above filled, so each level reads NULL from it.
      {"recursion: an inner call releases the outer level's dictionary",
       "function down(n)\n{\n  if (n <= 0)\n    return(0);\n  m[1] = n;\n  k = n - 1;\n  k = down(k);\n"
       "  return(k + m[1]);\n}\nr = down(10);\n",
       "r", IntValue(0)},
      // Only the innermost level fills the dictionary, after the outermost
      // took none: the release still follows that level's filling.
      {"recursion: only the innermost level fills a dictionary",
       "function down(n)\n{\n  if (n <= 0)\n  {\n    m[1] = 5;\n    return(m[1]);\n  }\n  k = n - 1;\n  k = down(k);\n"
       "  return(k + 1);\n}\nr = down(3);\n",
       "r", IntValue(8)},
      {"a call that takes no dictionary, then one that does",
       "function pick(n)\n{\n  if (n > 0)\n    m[1] = n;\n  return(n + 1);\n}\nr = pick(0);\nn = pick(4);\nr = r + n;\n", "r", IntValue(6)},
      {"return from inside a loop",
       "function firstOver(limit)\n{\n  i = 0;\n  while (1)\n  {\n    i++;\n    if (i * i > limit)\n      return(i);\n  }\n}\n"
       "r = firstOver(50);\nn = firstOver(3);\nr = r * 10 + n;\n",
       "r", IntValue(82)},
      // Calls in a loop body of calculations and calls run round after
      // round, and a function body of calculations and a return runs in one
      // go: what they leave must be what stepping leaves.
      {"calm loop: a parameter changed inside reaches the argument",
       "function bump(v)\n{\n  v = v + 1;\n  return(v * 10);\n}\na = 0;\ni = 0;\nwhile (i < 4)\n{\n  x = bump(a);\n"
       "  i++;\n}\nr = x * 10 + a;\n",
       "r", IntValue(404)},
      {"calm loop: one variable passed twice takes the last parameter back",
       "function two(p, q)\n{\n  p = p + 1;\n  return(p + q);\n}\na = 5;\ni = 0;\nwhile (i < 3)\n{\n"
       "  x = two(a, a);\n  i++;\n}\nr = a * 100 + x;\n",
       "r", IntValue(511)},
      {"calm loop: the copy back overwrites a variable the function wrote",
       "a = 1;\nfunction g(v)\n{\n  a = 5;\n  return(v);\n}\ni = 0;\nwhile (i < 3)\n{\n  x = g(a);\n  i++;\n}\n"
       "r = a * 10 + x;\n",
       "r", IntValue(11)},
      {"calm loop: texts", add + "t = \"\";\ni = 0;\nwhile (i < 3)\n{\n  t = add(t, i);\n  i++;\n}\n", "t", TextValue("012")},
      {"calm loop: a dictionary returned each round",
       "function make(n)\n{\n  m[\"k\"] = n;\n  return(m);\n}\ns = 0;\ni = 0;\nwhile (i < 4)\n{\n  e = make(i);\n"
       "  s = s + e[\"k\"];\n  i++;\n}\n",
       "s", IntValue(6)},
      {"calm loop: a return reads the _retVal the statement before it left",
       "function h(v)\n{\n  y = 1 + 2 * 3;\n  return(_retVal + v);\n}\ns = 0;\ni = 0;\nwhile (i < 3)\n{\n"
       "  x = h(i);\n  s = s + x;\n  i++;\n}\n",
       "s", IntValue(9)},
      {"calm loop: a function ending without a return gives 0",
       "function bump(v)\n{\n  v = v + 1;\n}\na = 0;\nr = 7;\ni = 0;\nwhile (i < 3)\n{\n  r = bump(a);\n  i++;\n}\n"
       "r = r * 10 + a;\n",
       "r", IntValue(3)},
      {"calm loop: a function with a loop of its own",
       "function firstOver(limit)\n{\n  k = 0;\n  while (1)\n  {\n    k++;\n    if (k * k > limit)\n      return(k);\n  }\n}\n"
       "s = 0;\ni = 0;\nwhile (i < 4)\n{\n  n = i * 10;\n  x = firstOver(n);\n  s = s + x;\n  i++;\n}\n",
       "s", IntValue(1 + 4 + 5 + 6)},
      {"calm loop: _retVal after a loop whose last statement is a call",
       add + "s = 0;\ni = 0;\nwhile (i < 3)\n{\n  i++;\n  s = add(s, i);\n}\nr = _retVal;\n", "r", IntValue(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = TagMapObject::Store().Live();
    ASSERT_TRUE(RunOnce(c.script)) << Records();
    EXPECT_EQ(Value(c.var), c.expected);
    EXPECT_EQ(TagMapObject::Store().Live(), before) << "a dictionary outlived the run";
  }
}

TEST_F(UserCallTest, RecursionUpToTheDepthLimitAndOnePast) {
  TagScriptLimits limits;
  limits.callDepth = 30;
  SetScriptLimits(limits);
  const std::string down =
      "function down(n)\n{\n  if (n <= 0)\n    return(0);\n  k = n - 1;\n  k = down(k);\n  return(k + 1);\n}\n";
  test::LogLines log(1);
  // The first call is one level, each recursion one more.
  ASSERT_TRUE(RunOnce(down + "r = down(29);\n")) << Records();
  EXPECT_EQ(Value("r"), IntValue(29));
  EXPECT_FALSE(script->runState.faulted.load());
  ASSERT_TRUE(RunOnce(down + "r = down(30);\n")) << Records();
  EXPECT_TRUE(script->runState.faulted.load());
  EXPECT_FALSE(log.Find({"k = down(k);", "MAX_CALL_DEPTH 30", "the run ends"}).empty());
  SetScriptLimits(TagScriptLimits{});
}

}  // namespace
}  // namespace vz
