#include <chrono>
#include <thread>

#include "CompileFixture.h"
#include "engine/TStdOut.h"
#include "engine/TagMapObject.h"
#include "platform/Clock.h"
#include "support/LogLines.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::LogLines;

// Waits up to ten seconds for a condition.
template <class F>
bool Eventually(F f) {
  for (int i = 0; i < 1000; ++i) {
    if (f()) return true;
    SleepMs(10);
  }
  return f();
}

// A running script's variables belong to its line thread: the tests read
// them as the debugger does, while the line waits at a pause.
int32_t ParkedInt(TagTelBasic* s, const char* name) {
  int32_t value = 0;
  bool read = Eventually([&] { return s->ReadWhilePaused([&] { value = s->FindVar(name)->ToInt(); }); });
  EXPECT_TRUE(read) << "the line never paused to read " << name;
  return value;
}

// Holds a running line at a pause for the moment of the read.
int32_t IntWhilePaused(TagTelBasic* s, const char* name) {
  s->SetPause(true);
  int32_t value = ParkedInt(s, name);
  s->SetPause(false);
  // The line parks before it reports the pause to the shell: once it has
  // gone on, this pause is counted, and a pause a test waits for next is
  // another one.
  EXPECT_TRUE(Eventually([&] { return !s->ReadWhilePaused([] {}); })) << "the line stayed parked";
  return value;
}

// Runs scripts on a thread of their own; a script outlives its thread.
class InterpreterTest : public CompileFixture {
 protected:
  TagTelBasic* Start(std::unique_ptr<TagTelBasic> s) {
    running_ = std::move(s);
    running_->PrintOut().Open("out.txt");
    runner_ = std::thread([s = running_.get()] { s->Run(); });
    return running_.get();
  }
  void Join() {
    if (runner_.joinable()) runner_.join();
  }
  void TearDown() override {
    if (running_) {
      running_->runState.leave.store(true);
      Join();
      running_.reset();
    }
    CompileFixture::TearDown();
  }
  std::thread runner_;
  std::unique_ptr<TagTelBasic> running_;
};

TEST_F(InterpreterTest, QuitWithoutHandlerLeavesAfterTheCurrentOperation) {
  LogLines log(1);
  auto owned = Compile("x = 0;\nwhile (1)\n{\n  x++;\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "x") > 100; }));
  s->RequestQuit();
  ASSERT_TRUE(Eventually([&] { return s->runState.runningEnded.load(); }));
  Join();
  EXPECT_TRUE(log.Has("sysQuitIndex<=0"));
}

TEST_F(InterpreterTest, QuitRunsTheSystemQuitHandlerAndForceLeaveStopsAnyLoop) {
  auto owned = Compile("x = 0;\nwhile (1)\n{\n  x++;\n}\nOnSysQuit();\nq = 1;\nwhile (1)\n{\n  q++;\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "x") > 10; }));
  s->RequestQuit();
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "q") > 10; })) << "the handler runs";
  EXPECT_FALSE(s->runState.runningEnded.load());
  s->runState.leave.store(true);
  ASSERT_TRUE(Eventually([&] { return s->runState.runningEnded.load(); }));
}

TEST_F(InterpreterTest, BreakpointPausesAndStepRunsOneStatement) {
  auto owned = Compile("a = 0;\nb = 0;\nwhile (1)\n{\n  a++;\n  b++;\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  TagOper* inc = owned->Operations()[4].get();
  ASSERT_EQ(inc->source, "a++;");
  owned->SetBreakpoint(4, true);
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() > 0; }));
  EXPECT_EQ(s->CurrentPosition(), 4);
  int a = ParkedInt(s, "a");
  int b = ParkedInt(s, "b");
  EXPECT_EQ(a, b) << "paused before a++ runs";
  s->StepOnce();
  ASSERT_TRUE(Eventually([&] { return s->CurrentPosition() == 5; }));
  EXPECT_EQ(ParkedInt(s, "a"), a + 1);
  EXPECT_EQ(ParkedInt(s, "b"), b);
  s->ClearAllBreakpoints();
  s->SetPause(false);
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "b") > b + 10; }));
  s->RequestQuit();
}

// Braces normally pass without a step of their own; the debugger still
// stops on them and single-steps through them as statements.
TEST_F(InterpreterTest, BreakpointOnABraceAndSingleStepsThroughBraces) {
  auto owned = Compile("a = 0;\nb = 0;\nwhile (1)\n{\n  a++;\n  b++;\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  ASSERT_EQ(owned->Operations()[3]->source, "{");
  ASSERT_EQ(owned->Operations()[6]->source, "}");
  owned->SetBreakpoint(3, true);
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() > 0; }));
  EXPECT_EQ(s->CurrentPosition(), 3);
  s->ClearAllBreakpoints();
  // From the opening brace: a++, b++, the closing brace, the loop's test, the opening brace again.
  for (int32_t expected : {4, 5, 6, 2, 3}) {
    s->StepOnce();
    ASSERT_TRUE(Eventually([&] { return s->CurrentPosition() == expected; })) << "step to " << expected;
  }
  EXPECT_EQ(ParkedInt(s, "a"), 1);
  EXPECT_EQ(ParkedInt(s, "b"), 1);
  s->SetPause(false);
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "b") > 10; }));
  s->RequestQuit();
}

// A breakpoint set while the line runs a loop of plain statements, or of
// built-ins that only compute, stops the line there, though nothing signals
// the line when it is set; a quit then still ends the loop.
TEST_F(InterpreterTest, BreakpointSetWhileALoopRunsStopsIt) {
  struct Case {
    const char* script;
    const char* breakAt;  // the source of operation 5
  };
  const Case cases[] = {
      {"a = 0;\nb = 0;\nwhile (1)\n{\n  a++;\n  b = b + a * 3 % 7;\n}\n", "b = b + a * 3 % 7;"},
      {"a = 0;\np = \"\";\nwhile (1)\n{\n  a++;\n  Substr(\"caller\", 0, 3, p);\n  Strcmp(p, \"cal\", 0, 0);\n}\n",
       "Substr(\"caller\", 0, 3, p);"},
  };
  for (const Case& c : cases) {
    LogLines log(1);
    auto owned = Compile(c.script);
    ASSERT_EQ(owned->resultCode, 0);
    ASSERT_EQ(owned->Operations()[5]->source, c.breakAt);
    TagTelBasic* s = Start(std::move(owned));
    ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "a") > 100; }));
    int pausesBefore = shell.paused.load();
    s->SetBreakpoint(5, true);
    ASSERT_TRUE(Eventually([&] { return shell.paused.load() > pausesBefore; })) << c.breakAt;
    EXPECT_EQ(s->CurrentPosition(), 5);
    s->ClearAllBreakpoints();
    s->SetPause(false);
    s->RequestQuit();
    ASSERT_TRUE(Eventually([&] { return s->runState.runningEnded.load(); })) << c.breakAt;
    Join();
    EXPECT_TRUE(log.Has("sysQuitIndex<=0")) << c.breakAt;
  }
}

// A loop whose only call is of a function of plain statements runs as one
// calm stretch; a quit still reaches the handler, whether it comes between
// calls or while the function runs a loop of its own.
TEST_F(InterpreterTest, QuitReachesTheHandlerFromALoopOfCallsAndFromInsideTheCall) {
  const char* handler = "OnSysQuit();\nq = 1;\nwhile (1)\n{\n  q++;\n}\n";
  const std::string cases[] = {
      "function inc(v)\n{\n  return(v + 1);\n}\nx = 0;\nwhile (1)\n{\n  x = inc(x);\n}\n",
      "x = 0;\nfunction spin()\n{\n  while (1)\n  {\n    x++;\n  }\n}\nspin();\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto owned = Compile(text + handler);
    ASSERT_EQ(owned->resultCode, 0);
    TagTelBasic* s = Start(std::move(owned));
    ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "x") > 10; }));
    s->RequestQuit();
    ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "q") > 10; })) << "the handler runs";
    s->runState.leave.store(true);
    Join();
    running_.reset();
  }
}

// Nothing signals the line when a breakpoint is set, and the loop calling
// the function runs as one calm stretch: the breakpoint inside the
// function still stops it there, with the function on the call stack.
TEST_F(InterpreterTest, BreakpointSetInsideAFunctionWhileALoopCallsItStopsIt) {
  auto owned = Compile("function f(a)\n{\n  b = a + 1;\n  return(b);\n}\nx = 0;\nwhile (1)\n{\n  x = f(x);\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  TagTelBasic* f = owned->Functions()[0].get();
  ASSERT_EQ(f->Operations()[1]->source, "b = a + 1;");
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "x") > 100; }));
  int pausesBefore = shell.paused.load();
  ASSERT_TRUE(s->SetBreakpoint(f->Program().basePosition + 1, true));
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() > pausesBefore; }));
  EXPECT_EQ(s->runState.currentFunction.load(), f);
  EXPECT_EQ(f->CurrentPosition(), 1);
  s->ClearAllBreakpoints();
  s->SetPause(false);
  s->RequestQuit();
}

class ReleasingCall : public TagNvCall {
 public:
  int32_t WaitRing(int32_t) override {
    state.store(kCallConnected);
    return 0;
  }
};

TEST_F(InterpreterTest, DisconnectHandlerRunsOnceWhenTheLineIsReleased) {
  auto owned = Compile(
      "n = 0;\nwhile (1)\n{\n  n++;\n}\n"
      "OnDisconn();\nh = h + 1;\nPrint(\"handled\");\nExit(0);\n");
  ASSERT_EQ(owned->resultCode, 0);
  TagTelBasic* s = Start(std::move(owned));
  ASSERT_TRUE(Eventually([&] { return IntWhilePaused(s, "n") > 10; }));
  call.state.store(kCallReleased);
  ASSERT_TRUE(Eventually([&] { return shell.quitRequests.load() > 0; }));
  EXPECT_EQ(call.state.load(), kCallReleaseHandled);
  s->RequestQuit();
  Join();
  EXPECT_EQ(s->FindVar("h")->ToInt(), 1);
}

TEST_F(InterpreterTest, SleepZeroReturnsWhenTheCallIsReleased) {
  auto owned = Compile("x = 1;\nSleep(0);\ny = 2;\n");
  ASSERT_EQ(owned->resultCode, 0);
  owned->settings.runOnce = true;
  TagTelBasic* s = Start(std::move(owned));
  // Position 1 is the Sleep: the line is there or inside it.
  ASSERT_TRUE(Eventually([&] { return s->CurrentPosition() == 1; }));
  call.state.store(kCallConnected);
  SleepMs(200);
  EXPECT_EQ(s->CurrentPosition(), 1) << "still sleeping while connected";
  call.state.store(kCallReleased);
  ASSERT_TRUE(Eventually([&] { return s->runState.runningEnded.load(); }));
  Join();
  EXPECT_EQ(s->FindVar("x")->ToInt(), 1);
  EXPECT_EQ(s->FindVar("y")->ToInt(), 2);
}

TEST_F(InterpreterTest, FailedAssertionIsLoggedOnTheLine) {
  LogLines log(1);
  auto s = Compile("x = 0;\nAssert(x);\nAssert(1);\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_TRUE(log.Has("lcnt=0, Assert Failed: line=2"));
  EXPECT_FALSE(log.Has("line=3"));
}

TEST_F(InterpreterTest, EvalErrorsAreLogged) {
  LogLines log(1);
  auto s = Compile("a = 1;\nEval(\"1 +\");\nx = Eval(\"a * 2\");\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_TRUE(log.Has("Eval(1 +) :1 +缺少可操作的数 "));
  EXPECT_EQ(s->FindVar("x")->ToInt(), 2);
}

TEST_F(InterpreterTest, CallErrorsAreLogged) {
  LogLines log(1);
  auto s = Compile("function f(a)\n{\n}\nv = 3;\nv();\nf(1);\ng = f;\ng(1, 2);\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  s->settings.runOnce = true;
  s->Run();
  EXPECT_TRUE(log.Has("Var : 'v' is not function-type : [LINE=5:v();]"));
  EXPECT_TRUE(log.Has("function calling err: 'f()' must '1' paras, real paras only: 2. [FILE=t.nvs:LINE=8:g(1, 2);]"));
}

// RunLine compiles a loop into the running flow and removes it again: the
// loop gets a record of its own, which starts afresh every time, and the
// loops around it go on where they were.
TEST_F(InterpreterTest, LoopsThatRunLineCompilesLeaveTheRunningLoopsAlone) {
  auto s = Compile(
      "d[\"a\"] = 1;\nd[\"b\"] = 2;\nd[\"c\"] = 3;\ne[\"x\"] = 1;\ne[\"y\"] = 2;\n"
      "seen = \"\";\nfirsts = \"\";\nf = \"\";\nrounds = 0;\n"
      "for (k in d)\n{\n  RunLine(\"for (f in e)\");\n  seen = seen + k;\n  firsts = firsts + f;\n"
      "  i = 0;\n  while (i < 2)\n  {\n    RunLine(\"while (i < 0)\");\n    i++;\n    rounds++;\n  }\n}\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->FindVar("seen")->text(), "abc");
  EXPECT_EQ(s->FindVar("firsts")->text(), "xxx");
  EXPECT_EQ(s->FindVar("rounds")->ToInt(), 6);
  EXPECT_EQ(s->runState.loops.size(), 2u) << "the records of the removed loops are gone with them";
}

TEST_F(InterpreterTest, OperationVarsAndLookup) {
  auto s = Compile("x = 2;\ns = \"t\";\ny = x + 1; // s is not mentioned in code\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->OperationVars(*s->Operations()[2]), "y: 3\r\nx: 2\r\ns: t");
  std::string type, value, note;
  EXPECT_TRUE(s->LookupVar("s", &type, &value, &note));
  EXPECT_EQ(type, "字符串");
  EXPECT_EQ(value, "t");
  EXPECT_FALSE(s->LookupVar("nope", &type, &value, &note));
  EXPECT_EQ(value, "变量名不存在.");
  EXPECT_STREQ(TagTelBasic::TypeName(9), "未知类型");
}

TEST_F(InterpreterTest, DictionariesAreReleasedWhenTheRunEnds) {
  size_t before = TagMapObject::Store().Live();
  auto s = Compile("d[1] = 2;\ne = d + d;\n");
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(TagMapObject::Store().Live(), before);
  EXPECT_EQ(s->FindVar("d")->ToInt(), 0);
}

}  // namespace
}  // namespace vz
