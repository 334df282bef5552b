// The lines that run one script file share its compiled program: each runs
// an instance of it, with variables, timers and run-time compiling of its
// own, and a script whose compile depends on its line is not shared.
#include <memory>
#include <string>
#include <vector>

#include "CompileFixture.h"
#include "engine/ScriptLimits.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::ReadFile;
using test::WriteFile;

class SharedProgramTest : public CompileFixture {
 protected:
  // A line of its own for each instance: the compiler writes errmsg<line>.txt.
  struct Line {
    TagNvCall call;
    std::unique_ptr<TagTelBasic> script;
  };

  // Writes a script file and starts a new set of script texts, as the line
  // drive does when it loads all lines.
  static void NewScript(const std::string& file, const std::string& text) {
    WriteFile(file, text);
    TagMemNvs::Cache().Clear();
  }
  // Instances of file on lines 0 .. count-1, of the given line type,
  // loaded one after the other as the line drive loads them (one set of
  // script texts).
  std::vector<std::unique_ptr<Line>> Load(const std::string& file, int count, uint8_t lineType = kLineVirtual) {
    std::vector<std::unique_ptr<Line>> lines;
    for (int n = 0; n < count; ++n) lines.push_back(LoadOne(file, n, lineType));
    return lines;
  }
  std::unique_ptr<Line> LoadOne(const std::string& file, int n, uint8_t lineType = kLineVirtual) {
    auto line = std::make_unique<Line>();
    line->call.lineType = lineType;
    line->script = std::make_unique<TagTelBasic>(file, n, &line->call, nullptr);
    return line;
  }
  // Runs the instance's flow once on this thread.
  static void RunOnce(TagTelBasic& s) {
    TakeLimitFault();
    s.settings.runOnce = true;
    s.Run();
  }
  static std::string Text(TagTelBasic& s, const char* name) {
    TagVar* v = s.FindVar(name);
    return v ? v->ToText() : "(none)";
  }
};

TEST_F(SharedProgramTest, LinesOfOneFileShareTheProgramAndKeepTheirOwnVariables) {
  NewScript("ivr.nvs",
            "calls = 0;\n"
            "function twice(v)\n{\n  calls = calls + 1;\n  return(v * 2);\n}\n"
            "runs = runs + 1;\n"
            "x = twice(_lineNo + 1); // the result\n"
            "x = x + 100;\n"
            "d[_lineNo] = \"line\";\n"
            "keys = \"\";\n"
            "for (k in d)\n  keys = keys + k;\n");
  auto lines = Load("ivr.nvs", 3);
  for (auto& l : lines) ASSERT_EQ(l->script->resultCode, 0) << Records();
  EXPECT_EQ(&lines[0]->script->Program(), &lines[1]->script->Program());
  EXPECT_EQ(&lines[0]->script->Program(), &lines[2]->script->Program());
  // Run in another order than loaded; each instance sees its own line.
  for (int n : {1, 2, 0, 1}) RunOnce(*lines[n]->script);
  for (int n = 0; n < 3; ++n) {
    TagTelBasic& s = *lines[n]->script;
    SCOPED_TRACE(n);
    EXPECT_EQ(Text(s, "_lineNo"), std::to_string(n));
    EXPECT_EQ(Text(s, "x"), std::to_string((n + 1) * 2 + 100));
    EXPECT_EQ(Text(s, "runs"), n == 1 ? "2" : "1") << "line 1 ran twice";
    EXPECT_EQ(Text(s, "calls"), "1");
    EXPECT_EQ(Text(s, "keys"), std::to_string(n)) << "one key in each line's dictionary";
    EXPECT_EQ(s.FindVar("x")->note(), "the result") << "names and notes come with the slots";
    ASSERT_EQ(s.Functions().size(), 1u);
    EXPECT_EQ(s.Functions()[0]->ParamVars()[0]->ToInt(), n + 1) << "the parameters are the instance's";
  }
}

TEST_F(SharedProgramTest, WhatDecidesWhetherALineGetsTheSameProgram) {
  NewScript("a.nvs", "x = 1;\n");
  auto first = LoadOne("a.nvs", 0);
  const TagProgram* shared = &first->script->Program();
  // Some built-ins compile to another statement on a virtual line.
  auto card = LoadOne("a.nvs", 1, kLineDigital);
  EXPECT_NE(&card->script->Program(), shared);
  EXPECT_EQ(&LoadOne("a.nvs", 2, kLineDigital)->script->Program(), &card->script->Program());
  // The texts were read again (a reload of all lines): a new program.
  TagMemNvs::Cache().Clear();
  auto reloaded = LoadOne("a.nvs", 3);
  EXPECT_NE(&reloaded->script->Program(), shared);
  // A child script is compiled for its parent.
  auto child = std::make_unique<TagTelBasic>("a.nvs", 0, &first->call, first->script.get());
  EXPECT_NE(&child->Program(), &reloaded->script->Program());
}

TEST_F(SharedProgramTest, AScriptThatReadsItsLineAtCompileTimeIsItsLinesOwn) {
  NewScript("own.nvs", "const L = _lineNo;\nconst T = _lineType;\nx = L * 10 + T;\n");
  auto lines = Load("own.nvs", 2);
  EXPECT_NE(&lines[0]->script->Program(), &lines[1]->script->Program());
  RunOnce(*lines[1]->script);
  EXPECT_EQ(Text(*lines[1]->script, "x"), "10");
  EXPECT_EQ(Text(*lines[1]->script, "L"), "1");
}

TEST_F(SharedProgramTest, EachLineReportsTheErrorsOfItsOwnCompile) {
  NewScript("bad.nvs", "x = ;\n");
  auto lines = Load("bad.nvs", 2);
  for (int n = 0; n < 2; ++n) {
    EXPECT_NE(lines[n]->script->resultCode, 0);
    EXPECT_NE(ReadFile("errmsg" + std::to_string(n) + ".txt").find("[Error]bad.nvs(1): 表达式为空, x = ;"),
              std::string::npos)
        << n;
  }
  std::lock_guard g(shell.lock);
  EXPECT_EQ(shell.messages.size(), 4u) << "the error and the summary, for each line";
}

// Timers are registered when the script is compiled: every instance needs
// its own, calling its own function.
TEST_F(SharedProgramTest, EveryInstanceHasTheTimersOfItsProgram) {
  NewScript("timer.nvs",
            "ticks = 0;\nk = 0;\n"
            "function tick()\n{\n  ticks = ticks + 1;\n}\n"
            "StartTimer(tick, 0.01);\n"
            "while (ticks < 2 && k < 3000)\n{\n  Sleep(0.01);\n  k++;\n}\n"
            "StopTimer(0);\n");
  auto lines = Load("timer.nvs", 2);
  ASSERT_EQ(&lines[0]->script->Program(), &lines[1]->script->Program());
  RunOnce(*lines[1]->script);
  EXPECT_GE(lines[1]->script->FindVar("ticks")->ToInt(), 2);
  EXPECT_EQ(lines[0]->script->FindVar("ticks")->ToInt(), 0) << "the other instance's timer";
  RunOnce(*lines[0]->script);
  EXPECT_GE(lines[0]->script->FindVar("ticks")->ToInt(), 2);
}

TEST_F(SharedProgramTest, WhatEvalAndRunLineCompileStaysInTheInstance) {
  WriteFile("lib.nvs", "function g(v)\n{\n  return(v + 40);\n}\n");
  NewScript("run.nvs",
            "a = 2;\nb = 3;\nc = 4;\n"
            "r1 = RunLine(\"made = a + b * c;\");\n"
            "e = Eval(\"made + 7 * a\");\n"
            "r2 = RunLine(\"#include <lib.nvs>\");\n"
            "r3 = RunLine(\"z = g(2);\");\n");
  auto lines = Load("run.nvs", 2);
  TagTelBasic& s0 = *lines[0]->script;
  TagTelBasic& s1 = *lines[1]->script;
  ASSERT_EQ(&s0.Program(), &s1.Program());
  size_t operations = s0.Program().operations.size();
  RunOnce(s0);
  EXPECT_EQ(Text(s0, "made"), "14");
  EXPECT_EQ(Text(s0, "e"), "28");
  EXPECT_EQ(Text(s0, "z"), "42");
  ASSERT_EQ(s0.Functions().size(), 1u) << "the included function is the instance's";
  EXPECT_EQ(s0.Program().operations.size(), operations);
  EXPECT_TRUE(s0.Program().functions.empty());
  EXPECT_EQ(s1.FindVar("made"), nullptr);
  EXPECT_TRUE(s1.Functions().empty());
  RunOnce(s1);
  EXPECT_EQ(Text(s1, "z"), "42") << "the second instance includes the file for itself";
}

// A statement RunLine compiles is gone once it has run: a handler in it
// would send the flow to an operation that no longer exists.
TEST_F(SharedProgramTest, HandlersCompiledByRunLineInstallNothing) {
  NewScript("h.nvs", "r1 = RunLine(\"OnDisconn()\");\nr2 = RunLine(\"OnSysQuit()\");\nx = 5;\n");
  auto line = LoadOne("h.nvs", 0);
  RunOnce(*line->script);
  EXPECT_EQ(Text(*line->script, "x"), "5");
  EXPECT_EQ(line->script->Program().disconnectPos, -1);
  EXPECT_EQ(line->script->Program().sysQuitPos, -1);
  // The same in a scope whose program is not shared.
  TagTelBasic bare;
  EXPECT_EQ(bare.RunStatementText("OnSysQuit()", 1), 0);
  EXPECT_EQ(bare.Program().sysQuitPos, -1);
}

TEST_F(SharedProgramTest, RunLineReusesItsIntermediates) {
  NewScript("again.nvs",
            "a = 1;\nb = 2;\nc = 3;\ni = 0;\n"
            "while (i < 5)\n{\n  RunLine(\"x = a + b * c;\");\n  i++;\n}\n");
  auto line = LoadOne("again.nvs", 0);
  TagTelBasic& s = *line->script;
  RunOnce(s);
  size_t once = s.Vars().size();
  RunOnce(s);
  EXPECT_EQ(Text(s, "x"), "7");
  EXPECT_EQ(s.Vars().size(), once) << "ten more runs of the statement, no more variables";
  EXPECT_LE(once, 3u) << "x and the statement's two intermediates";
}

TEST_F(SharedProgramTest, BreakpointsAreTheInstances) {
  NewScript("bp.nvs", "x = 1;\ny = 2;\n");
  auto lines = Load("bp.nvs", 2);
  ASSERT_TRUE(lines[0]->script->SetBreakpoint(1, true));
  EXPECT_TRUE(lines[0]->script->BreakpointAt(1));
  EXPECT_FALSE(lines[1]->script->BreakpointAt(1));
}

}  // namespace
}  // namespace vz
