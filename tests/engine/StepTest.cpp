// The per-statement step of the run loops: integer results written straight
// into their target, the display fed only when the shell shows statements,
// and faults of an operation still reported after the cheap checks.
#include <string>
#include <vector>

#include "CompileFixture.h"
#include "ScriptFixture.h"
#include "engine/ScriptLimits.h"
#include "engine/TagMapObject.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::ExprScope;

// The value is put into x first and Eval writes its result there, so a case shows the old type
// giving way to the integer. Results read "type:text": 2 is an integer, 1 a text in quotes. "9 /
// 0;" fails, and x keeps "old".
TEST(Step, IntegerResultsReplaceWhatTheTargetHeld) {
  size_t live = TagMapObject::Store().Live();
  ExprScope e;
  struct Case {
    const char* before;  // "text", "dict", "float" or "const"
    const char* expr;
    const char* result;
  };
  const Case cases[] = {
      {"text", "2 + 3;", "2:5"},       {"dict", "2 * 3;", "2:6"},   {"float", "7 % 4;", "2:3"},
      {"text", "1 < 2;", "2:1"},       {"dict", "6 & 3;", "2:2"},   {"text", "9 / 0;", "1:\"old\""},
      {"dict", "a + b * c;", "2:7"},   {"text", "a == 1;", "2:1"},  {"float", "b - c;", "2:-1"},
  };
  e.Var("a")->SetInt(1);
  e.Var("b")->SetInt(2);
  e.Var("c")->SetInt(3);
  for (const Case& c : cases) {
    TagVar* x = e.Var("x");
    std::string before = c.before;
    if (before == "text") x->SetText("old");
    if (before == "dict") x->ElementForWrite(TagVar(0))->SetInt(1);
    if (before == "float") x->SetFloat(0.5);
    EXPECT_EQ(e.Eval(c.expr), c.result) << c.before << " " << c.expr;
    x->SetInt(0);
  }
  // e is still alive here, so the dictionaries must have been released by the writes to x, not by
  // the end of the scope.
  EXPECT_EQ(TagMapObject::Store().Live(), live) << "the dictionaries the target held are released";
}

// The sum is compiled with the variable "true" as its target, so running it tries to write 10
// there; reading 1 afterwards shows the direct integer write respects constants.
TEST(Step, ConstantTargetsIgnoreIntegerResults) {
  ExprScope e;
  TagVar* t = e.script.FindVar("true");
  ASSERT_NE(t, nullptr);
  std::string error, warning;
  auto op = CompileRightSide(&e.script, "5 + 5;", t, nullptr, &error, &warning);
  ASSERT_NE(op, nullptr) << error;
  op->run();
  EXPECT_EQ(t->ToInt(), 1);
}

class StepDisplay : public CompileFixture {};

TEST_F(StepDisplay, ShellThatShowsStatementsSeesEachOneInOrder) {
  // a = 1 makes b 2, so the branch is taken and all six lines run; the braces have positions of
  // their own, giving 0 to 5.
  auto s = Compile("a = 1;\nb = a + 1;\nif (b == 2)\n{\n  c = 3;\n}\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  // A shell states whether it shows statements when it is made.
  class Showing : public TagShell {
   public:
    Showing() : TagShell(true) {}
    void ShowRunLine(int, const TagOper& op) override { positions.push_back(op.position); }
    std::vector<int32_t> positions;
  } showing;
  SetShell(&showing);
  s->Run();
  EXPECT_EQ(showing.positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  class Silent : public TagShell {
   public:
    void ShowRunLine(int, const TagOper&) override { ++calls; }
    int calls = 0;
  } silent;
  SetShell(&silent);
  s->Run();
  EXPECT_EQ(silent.calls, 0) << "a shell made without showing statements is not asked per statement";
  EXPECT_EQ(s->FindVar("c")->ToInt(), 3);
  // The fixture's shell goes back in before showing and silent, both locals, are destroyed.
  SetShell(&shell);
}

TEST_F(StepDisplay, LimitFaultOfAStatementIsStillReported) {
  TagScriptLimits saved = ScriptLimits();
  TagScriptLimits small = saved;
  small.mapEntries = 2;
  SetScriptLimits(small);
  // With two entries allowed, d[0] and d[1] fit and d[2] is refused. r must copy _retVal in the
  // very next statement, before another one can replace the -1.
  auto s = Compile("d[0] = 1;\nd[1] = 2;\nd[2] = 3;\nr = _retVal;\nn = 1;\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  // The limits are shared by all scripts, so the saved ones return as soon as the run is over.
  SetScriptLimits(saved);
  EXPECT_EQ(s->FindVar("r")->ToInt(), -1) << "the refused entry fails its statement";
  EXPECT_EQ(s->FindVar("n")->ToInt(), 1) << "and the run goes on";
  EXPECT_FALSE(LimitFaultPending());
}

// The debugger's call stack is built from the shell's function changes, so
// calls report them exactly while a debugger follows a line, and cost
// nothing otherwise.
TEST_F(StepDisplay, CallsTellTheShellOfFunctionChangesOnlyWhileFollowed) {
  auto s = Compile(
      "function inner(x)\n{\n  return(x + 1);\n}\n"
      "function outer(y)\n{\n  z = inner(y);\n  return(z);\n}\n"
      "r = outer(1);\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  class Following : public TagShell {
   public:
    void OnFunctionChanged(TagTelBasic&, TagTelBasic* f) override { changes.push_back(f ? f->Program().flowName : "-"); }
    std::vector<std::string> changes;
  } following;
  SetShell(&following);
  s->Run();
  EXPECT_TRUE(following.changes.empty());
  EXPECT_EQ(s->FindVar("r")->ToInt(), 2);
  s->FindVar("r")->SetInt(0);
  SetFunctionWatchers(1);
  s->Run();
  SetFunctionWatchers(0);
  EXPECT_EQ(following.changes, (std::vector<std::string>{"outer", "inner", "outer", "-"}));
  EXPECT_EQ(s->FindVar("r")->ToInt(), 2);
  EXPECT_EQ(s->runState.currentFunction.load(), nullptr);
  SetShell(&shell);
}

}  // namespace
}  // namespace vz
