// A faulty script stays inside its own line: runaway nesting, huge texts,
// huge and deep dictionaries end in a run-log line and a negative result
// (or the end of the run), never in a crash. Scripts run on a thread with
// a line's 512 KiB stack, where unbounded recursion used to overflow.
#include <string>
#include <vector>

#include "CompileFixture.h"
#include "support/LogLines.h"
#include "engine/ScriptLimits.h"
#include "engine/TStdOut.h"
#include "engine/TagComplexExpre.h"
#include "engine/TagMapObject.h"
#include "platform/Thread.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::LogLines;

// Sets limits for one test and restores the defaults after it.
struct LimitsForTest {
  explicit LimitsForTest(const TagScriptLimits& l) { SetScriptLimits(l); }
  ~LimitsForTest() { SetScriptLimits(TagScriptLimits{}); }
};

class ScriptLimitsTest : public CompileFixture {
 protected:
  // Compiles and runs a script once on a line-sized stack; the run's result.
  int32_t RunOnLineStack(const std::string& text) {
    script = Compile(text);
    EXPECT_EQ(script->resultCode, 0) << Records();
    script->settings.runOnce = true;
    script->PrintOut().Open("out.txt");
    int32_t result = 0;
    TagThread thread;
    EXPECT_TRUE(thread.Start([&] { result = script->Run(); }));
    thread.Join();
    return result;
  }
  int Int(const char* name) { return script->FindVar(name)->ToInt(); }

  LogLines log;
  std::unique_ptr<TagTelBasic> script;
};

TEST_F(ScriptLimitsTest, RunawayRecursionEndsTheRunWithALogLine) {
  // Without a MAX_CALL_DEPTH low enough the line's stack is the bound.
  struct Case {
    const char* name;
    int32_t depth;
    const char* logged;
  } cases[] = {{"configured depth", 50, "MAX_CALL_DEPTH 50"}, {"line stack", 1000000, "too deep for the line's stack"}};
  // The shell that shows every statement makes the run step each brace;
  // the run ends the same with or without it.
  struct ShowingShell : TagShell {
    ShowingShell() : TagShell(true) {}
  } showing;
  for (const Case& c : cases) {
    for (TagShell* shell : {static_cast<TagShell*>(nullptr), static_cast<TagShell*>(&showing)}) {
      SCOPED_TRACE(testing::Message() << c.name << (shell ? ", every statement shown" : ""));
      TagScriptLimits l;
      l.callDepth = c.depth;
      LimitsForTest limits(l);
      SetShell(shell);
      int32_t result = RunOnLineStack(
          "function f(n)\n{\n  x = n + 1;\n  f(x);\n}\n"
          "after = 0;\nf(0);\nafter = 1;\n");
      SetShell(nullptr);
      EXPECT_TRUE(script->runState.faulted.load());
      EXPECT_EQ(Int("after"), 0) << "the run ends at the fault";
      // The brace after the refused call does not run: its 0 would hide the fault.
      EXPECT_EQ(result, -1);
      EXPECT_EQ(script->RetVal()->ToInt(), -1);
      std::string line = log.Find({"0: [FILE=t.nvs:LINE=4:f(x);] ", c.logged, "the run ends"});
      EXPECT_FALSE(line.empty()) << "names the script, line and statement";
    }
  }
}

TEST_F(ScriptLimitsTest, NestedEvalAndRunLineStopAtTheDepthLimit) {
  TagScriptLimits l;
  l.callDepth = 20;
  LimitsForTest limits(l);
  RunOnLineStack("s = \"RunLine(s);\";\nRunLine(s);\nafter = 1;\n");
  EXPECT_TRUE(script->runState.faulted.load());
  EXPECT_FALSE(log.Find({"MAX_CALL_DEPTH 20", "RunLine(s);"}).empty());
  EXPECT_EQ(Int("after"), 0);
}

TEST_F(ScriptLimitsTest, RunNvsOfItselfEndsAtTheDepthLimit) {
  TagScriptLimits l;
  l.callDepth = 30;
  LimitsForTest limits(l);
  RunOnLineStack("RunNvs(\"t.nvs\");\nreturn(0);\n");
  EXPECT_TRUE(script->runState.faulted.load()) << "the parent's run ends with its children's";
  EXPECT_FALSE(log.Find({"MAX_CALL_DEPTH 30", "RunNvs(\"t.nvs\");"}).empty());
}

// In a loop that is stepped statement by statement (it holds an if), in
// one of plain calculations, which runs its rounds without a step per
// statement, and in a function that such a loop calls (one of calculations
// and a return, which runs in one go, and one without a return): the fault
// is reported against its statement, and the statements after it still run.
TEST_F(ScriptLimitsTest, DoublingATextStopsAtTheSizeLimitAndTheRunGoesOn) {
  TagScriptLimits l;
  l.textBytes = 1 << 20;
  LimitsForTest limits(l);
  const char* doubledInMain = "0: [FILE=t.nvs:LINE=11:s = s + s;] text of ";
  const char* doubledInFunction = "0: [FILE=t.nvs:LINE=3:t = t + t;] text of ";
  struct Case {
    const char* functions;  // before the main flow, on lines 1-5
    const char* body;       // doubles s, counts in `count`
    int32_t count;
    const char* logged;
  } cases[] = {
      {"\n\n\n\n\n", "  s = s + s;\n  if (_retVal < 0)\n  {\n    count++;\n  }\n", 40 - 16, doubledInMain},
      {"\n\n\n\n\n", "  s = s + s;\n  count = count + 1;\n", 40, doubledInMain},
      {"function dbl(t)\n{\n  t = t + t;\n  return(0);\n}\n", "  dbl(s);\n  count = count + 1;\n", 40, doubledInFunction},
      {"function dbl(t)\n{\n  t = t + t;\n}\n\n", "  dbl(s);\n  count = count + 1;\n", 40, doubledInFunction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.functions) + c.body);
    LogLines caseLog;
    RunOnLineStack(std::string(c.functions) + "s = \"0123456789abcdef\";\ncount = 0;\ni = 0;\nwhile (i < 40)\n{\n" + c.body +
                   "  i++;\n}\nn = 0;\nLen(s, n);\n");
    EXPECT_FALSE(script->runState.faulted.load());
    EXPECT_EQ(Int("n"), 1 << 20) << "the last text that fitted is kept";
    EXPECT_EQ(Int("count"), c.count);
    EXPECT_FALSE(caseLog.Find({c.logged, "exceeds MAX_TEXT_MB"}).empty());
  }
}

TEST_F(ScriptLimitsTest, TextLimitCoversEveryWayOfMakingAText) {
  TagScriptLimits l;
  l.textBytes = 1000;
  LimitsForTest limits(l);
  struct Case {
    const char* statement;
    const char* logged;
  } cases[] = {
      {"Repeatstr(t, \"x\", 2000);", "Repeatstr"},
      {"t = \"ab\" * 600;", "\"ab\" * 600"},
      {"t = s + s + s;", "s + s + s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    RunOnLineStack(std::string("s = \"\";\nRepeatstr(s, \"a\", 400);\nt = \"kept\";\n") + c.statement + "\nr = _retVal;\n");
    EXPECT_LT(Int("r"), 0);
    EXPECT_EQ(script->FindVar("t")->text(), "kept");
    EXPECT_FALSE(log.Find({"exceeds MAX_TEXT_MB", c.logged}).empty());
  }
}

TEST_F(ScriptLimitsTest, DictionaryStopsGrowingAtTheEntryLimit) {
  TagScriptLimits l;
  l.mapEntries = 100;
  LimitsForTest limits(l);
  RunOnLineStack("i = 0;\nwhile (i < 150)\n{\n  d[i] = i;\n  i++;\n}\nn = 0;\nLen(d, n);\nd[5] = \"old key\";\nv = d[5];\n");
  EXPECT_EQ(Int("n"), 100);
  EXPECT_EQ(script->FindVar("v")->text(), "old key") << "existing entries stay writable";
  EXPECT_FALSE(log.Find({"reached MAX_DICT_ENTRIES", "d[i] = i;"}).empty());
}

// A linked list of dictionaries, each holding the next: released at the end
// of every run and printed by Str, both used to recurse once per element.
TEST_F(ScriptLimitsTest, LongChainsOfDictionariesReleaseAndPrint) {
  size_t before = TagMapObject::Store().Live();
  RunOnLineStack(
      "head = 0;\ni = 0;\nwhile (i < 100000)\n{\n  node = 0;\n  node[\"next\"] = head;\n  head = node;\n  i++;\n}\n"
      "small = 0;\ni = 0;\nwhile (i < 3000)\n{\n  node = 0;\n  node[\"next\"] = small;\n  small = node;\n  i++;\n}\n"
      "t = \"\";\nStr(small, 0, 0, t);\nn = 0;\nLen(t, n);\n");
  EXPECT_FALSE(script->runState.faulted.load());
  EXPECT_GT(Int("n"), 3000 * 10);
  script.reset();
  EXPECT_EQ(TagMapObject::Store().Live(), before) << "every dictionary of the chains was released";
}

TEST_F(ScriptLimitsTest, TextFormOfNestedAndCyclicDictionaries) {
  RunOnLineStack("a[1] = 2;\nb[\"k\"] = a;\nb[\"self\"] = b;\nt = \"\";\nStr(b, 0, 0, t);\nb[\"self\"] = 0;\n");
  EXPECT_EQ(script->FindVar("t")->text(), "{\r\n\"k\":{\r\n1:2\r\n},\r\n\"self\":{...}\r\n}");
}

TEST_F(ScriptLimitsTest, DeepNestingIsACompileErrorNotARecursion) {
  auto brackets = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  std::string error, warning;
  TagTelBasic scope;
  TagVar* x = scope.FindOrAddVar("x", "");
  EXPECT_TRUE(CompileExpression(&scope, brackets(kMaxSourceNesting), x, nullptr, &error, &warning)) << error;
  for (int depth : {kMaxSourceNesting + 1, 100000}) {
    error.clear();
    EXPECT_FALSE(CompileExpression(&scope, brackets(depth), x, nullptr, &error, &warning));
    EXPECT_NE(error.find("表达式的括号嵌套太深"), std::string::npos) << error.substr(0, 200);
  }
  // Eval reaches the same parser at run time: a NULL result, no crash.
  RunOnLineStack("t = \"\";\nRepeatstr(t, \"(\", 5000);\nv = Eval(t);\nafter = 1;\n");
  EXPECT_EQ(script->FindVar("v")->type(), kNull);
  EXPECT_EQ(Int("after"), 1);

  std::string blocks;
  for (int i = 0; i <= kMaxSourceNesting; ++i) blocks += "if (1)\n{\n";
  blocks += "x = 1;\n";
  for (int i = 0; i <= kMaxSourceNesting; ++i) blocks += "}\n";
  EXPECT_NE(Compile(blocks)->resultCode, 0);
  EXPECT_NE(Records().find("语句块嵌套太深"), std::string::npos);
}

}  // namespace
}  // namespace vz
