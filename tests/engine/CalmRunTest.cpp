// The run loop's calm stretch and the integer fast paths of expressions:
// whatever takes the short way must give what the general rules give.
#include <climits>
#include <string>
#include <thread>

#include "CompileFixture.h"
#include "ScriptFixture.h"
#include "engine/ScriptLimits.h"
#include "platform/Clock.h"
#include "platform/WakeAlarm.h"
#include "platform/WakeEvent.h"
#include "support/Eventually.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::Eventually;
using test::ExprScope;
using test::WriteFile;

// Each case runs twice: on two integers (the integer path) and with the right
// operand as its text (the general rules, which convert the text). Both must
// give the same value; a division or remainder by zero leaves "old".
TEST(CalmRun, IntegerDivisionAndRemainderMatchTheGeneralRules) {
  struct Case {
    int32_t a, b;
    char op;
    const char* result;
  };
  const Case cases[] = {
      {INT_MIN, -1, '/', "2:-2147483648"}, {INT_MIN, -1, '%', "2:0"}, {INT_MAX, -1, '/', "2:-2147483647"},
      {-7, 2, '/', "2:-3"},                {-7, 2, '%', "2:-1"},      {7, -2, '%', "2:1"},
      {7, 0, '/', "1:\"old\""},            {7, 0, '%', "1:\"old\""},  {INT_MIN, 2, '/', "2:-1073741824"},
      {INT_MAX, 1, '*', "2:2147483647"},   {INT_MAX, 2, '*', "2:-2"}, {INT_MIN, -1, '*', "2:-2147483648"},
  };
  for (const Case& c : cases) {
    for (bool asText : {false, true}) {
      ExprScope e;
      e.Var("a")->SetInt(c.a);
      TagVar* b = e.Var("b");
      if (asText) {
        b->SetText(std::to_string(c.b));
      } else {
        b->SetInt(c.b);
      }
      e.Var("x")->SetText("old");
      std::string expr = std::string("a ") + c.op + " b;";
      EXPECT_EQ(e.Eval(expr), c.result) << c.a << c.op << c.b << (asText ? " (right as text)" : "");
    }
  }
}

class CalmRunScript : public CompileFixture {
 protected:
  // Runs a script once on this thread; its result is Run's.
  std::unique_ptr<TagTelBasic> RunOnce(const std::string& text, int32_t* result) {
    auto s = Compile(text);
    EXPECT_EQ(s->resultCode, 0) << text;
    s->settings.runOnce = true;
    // A limit fault that an earlier test left on this thread would be
    // reported by the first statement and change its result.
    TakeLimitFault();
    *result = s->Run();
    return s;
  }
};

// The run's result is the last stepped statement's: braces pass without
// changing it, however the loop reached them.
TEST_F(CalmRunScript, RunResultIsTheLastStatementsAndBracesLeaveIt) {
  struct Case {
    const char* script;
    int32_t result;
  };
  const Case cases[] = {
      {"x = 1 + 2 * 3;\n", 2},
      {"if (1)\n{\n  x = 1 + 2 * 3;\n}\n", 2},
      {"i = 0;\nwhile (i < 3)\n{\n  x = 1 + 2 * 3;\n  i++;\n}\n", 0},
  };
  for (const Case& c : cases) {
    int32_t result = -99;
    RunOnce(c.script, &result);
    EXPECT_EQ(result, c.result) << c.script;
  }
}

// A variable that changes type inside a loop leaves the integer path for
// the general rules and comes back when it is an integer again.
TEST_F(CalmRunScript, VariableChangingTypeInsideALoop) {
  int32_t result = 0;
  auto s = RunOnce(
      "s = 0;\ni = 0;\nf = 0;\n"
      "while (i < 8)\n{\n"
      "  s = s + i * 3 % 7;\n"
      "  f = f + i / 2;\n"
      "  if (i == 3)\n    s = \"t\";\n"
      "  if (i == 5)\n    f = 0.5;\n"
      "  if (i == 6)\n    f = 1;\n"
      "  i++;\n}\n",
      &result);
  // 0 3 6 2 (sum 11), then "t", then 12%7=5, 15%7=1, 18%7=4, 21%7=0 appended.
  EXPECT_EQ(s->FindVar("s")->ToText(), "t5140");
  // i/2 for 0..5 sums to 6; 0.5 at 5; 1 at 6; 1 + 7/2 = 4.
  EXPECT_EQ(s->FindVar("f")->type(), kInt);
  EXPECT_EQ(s->FindVar("f")->ToInt(), 4);
  EXPECT_EQ(s->FindVar("i")->ToInt(), 8);
}

// Loops whose bodies are plain calculations run round after round without
// a step per statement; what they leave must be what stepping leaves.
TEST_F(CalmRunScript, LoopsOfPlainCalculationsGiveTheSteppedResults) {
  struct Case {
    const char* script;
    const char* var;
    const char* value;
  };
  const Case cases[] = {
      // An inner loop entered afresh each outer round starts from its init.
      {"n = 0;\nj = 0;\nwhile (j < 3)\n{\n  for (i = 0; i < 4; i++)\n  {\n    n = n + i;\n  }\n  j++;\n}\n", "n", "18"},
      // A body that reads _retVal sees each statement's result.
      {"i = 0;\nr = 0;\nwhile (i < 3)\n{\n  x = 1 + 2 * 3;\n  r = r + _retVal;\n  i++;\n}\n", "r", "6"},
      // A test that fails at once runs no round; the flow goes on after.
      {"i = 9;\nwhile (i < 3)\n{\n  i++;\n}\nafter = i + 1;\n", "after", "10"},
      // Integers and a growing text side by side in the rounds.
      {"s = 0;\nt = \"\";\ni = 0;\nwhile (i < 4)\n{\n  s = s + i * 3 % 7;\n  t = t + s;\n  i++;\n}\n", "t",
       "\"03911\""},
      // Entries of a dictionary written and read by the rounds.
      {"d[0] = 0;\ni = 1;\nwhile (i < 5)\n{\n  d[i] = d[i - 1] + i;\n  i++;\n}\nlast = d[4];\n", "last", "10"},
  };
  for (const Case& c : cases) {
    int32_t result = -99;
    auto s = RunOnce(c.script, &result);
    TagVar* v = s->FindVar(c.var);
    ASSERT_NE(v, nullptr) << c.script;
    EXPECT_EQ(v->ToText(true), c.value) << c.script;
  }
}

// A text built-in's value goes to its out-argument and then to the
// assignment target or _retVal; either may be the variable the text was cut
// from, and the second write must still see the whole value.
TEST_F(CalmRunScript, TextValueWhoseSourceIsAlsoWritten) {
  const std::string cut = "cdefghijklmnopqrstuv";  // Substr(s, 2, 20)
  struct Case {
    const char* statements;
    const char* var;
    std::string expected;
  };
  const Case cases[] = {
      {"Substr(s, 2, 20, s);\nr = _retVal;\n", "s", cut},
      {"Substr(s, 2, 20, s);\nr = _retVal;\n", "r", cut},
      {"p = Substr(s, 2, 20, s);\n", "p", cut},
      {"p = Substr(s, 2, 20, s);\n", "s", cut},
      {"s = Substr(s, 2, 20, p);\n", "p", cut},
      {"s = Substr(s, 2, 20, p);\n", "s", cut},
      {"s[1] = Substr(s, 0, 20, p);\nq = s[1];\n", "q", "abcdefghijklmnopqrst"},
      {"Str(s, 0, 0, t);\nSubstr(_retVal, 2, 20, p);\nr = _retVal;\n", "p", cut},
      {"Str(s, 0, 0, t);\nSubstr(_retVal, 2, 20, p);\nr = _retVal;\n", "r", cut},
      {"Substr(s, 2, 20, p);\nSubstr(p, 1, 3, p);\n", "p", "def"},
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    std::string script = std::string("s = \"abcdefghijklmnopqrstuvwxyz0123456789\";\np = \"\";\nt = \"\";\n") + c.statements;
    auto s = RunOnce(script, &result);
    EXPECT_EQ(s->FindVar(c.var)->ToText(), c.expected) << c.var << " after\n" << c.statements;
  }
}

// Only built-ins that compute and nothing else run in the calm stretch;
// whatever waits, prints, starts timers or steers the run is stepped.
TEST_F(CalmRunScript, OnlyComputingBuiltinsDeclareThemselvesCalm) {
  struct Case {
    const char* statement;
    bool onlyComputes;
  };
  const Case cases[] = {
      {"Substr(\"abc\", 0, 1, p);", true},  {"Len(\"abc\", k);", true},       {"Strcmp(\"a\", \"b\", 0, 0);", true},
      {"Upper(u);", true},                    {"Str(1.5, 0, 1, t);", true},      {"Rand(r);", true},
      {"Sleep(1);", false},                   {"Print(\"x\");", false},          {"StartTimer(f, 1);", false},
      {"StopTimer(0);", false},               {"Exit(0);", false},               {"Eval(\"1\");", false},
      {"RunLine(\"x = 1;\");", false},        {"GetTick(t);", false},
  };
  for (const Case& c : cases) {
    auto s = Compile(std::string("function f()\n{\n}\nu = \"a\";\np = 0;\nk = 0;\nt = 0;\nr = 0;\n") + c.statement + "\n");
    ASSERT_EQ(s->resultCode, 0) << c.statement;
    const TagOper& op = *s->Operations().back();
    ASSERT_EQ(op.source, c.statement);
    EXPECT_EQ(op.onlyComputes, c.onlyComputes) << c.statement;
  }
}

// A timer started before a busy loop fires inside it, between statements,
// although the loop calls nothing that waits; so does one started again
// after the script ran a while with its timers stopped, or started again
// sooner than it was due.
TEST_F(CalmRunScript, TimerFiresInsideABusyLoop) {
  const std::string tick = "ticks = 0;\nfunction tick()\n{\n  ticks = ticks + 1;\n}\n";
  const std::string busy = "while (ticks < 2 && n < 2000000000)\n{\n  n++;\n}\nStopTimer(0);\n";
  const std::string starts[] = {
      "StartTimer(tick, 0.01);\nn = 0;\n",
      "StartTimer(tick, 0.01);\nStopTimer(0);\nn = 0;\nwhile (n < 100000)\n{\n  n++;\n}\nStartTimer(tick, 0.01);\n",
      // Started inside a called function: unlike the call of a function
      // that only computes, such a call ends the calm stretch.
      "function start()\n{\n  StartTimer(tick, 0.01);\n}\nfunction inc(v)\n{\n  return(v + 1);\n}\nn = 0;\n"
      "n = inc(n);\nstart();\nn = inc(n);\n",
      // Started again, sooner than it was due.
      "StartTimer(tick, 600);\nn = 0;\nStartTimer(tick, 0.01);\n",
  };
  for (const std::string& start : starts) {
    int32_t result = 0;
    auto s = RunOnce(tick + start + busy, &result);
    EXPECT_GE(s->FindVar("ticks")->ToInt(), 2) << start;
    EXPECT_LT(s->FindVar("n")->ToInt(), 2000000000) << start;
  }
}

// Inside a busy loop, a timer that stops itself in its function stops, and
// the timer it starts there fires, whether the loop runs plain statements
// or calls a function that only computes (whose own statements poll the
// timers as well).
TEST_F(CalmRunScript, TimerStoppedOrStartedInsideATimerFunction) {
  const std::string timers =
      "ticks = 0;\nbeats = 0;\n"
      "function beat()\n{\n  beats = beats + 1;\n}\n"
      "function tick()\n{\n  ticks = ticks + 1;\n  if (ticks == 2)\n  {\n    StopTimer(tick);\n    StartTimer(beat, 0.01);\n  }\n}\n"
      "function inc(v)\n{\n  return(v + 1);\n}\n"
      "StartTimer(tick, 0.01);\nn = 0;\n";
  const std::string loops[] = {
      "while (beats < 5 && n < 2000000000)\n{\n  n++;\n}\n",
      "while (beats < 5 && n < 2000000000)\n{\n  n = inc(n);\n}\n",
  };
  for (const std::string& loop : loops) {
    int32_t result = 0;
    auto s = RunOnce(timers + loop + "StopTimer(0);\n", &result);
    EXPECT_EQ(s->FindVar("ticks")->ToInt(), 2) << loop;
    EXPECT_GE(s->FindVar("beats")->ToInt(), 5) << loop;
    EXPECT_LT(s->FindVar("n")->ToInt(), 2000000000) << loop;
  }
}

// A run that ends with a timer running leaves no alarm behind: its line's
// wake event may go at once, and an alarm due after the run's next due time
// shows that the alarm thread has passed that time without touching it.
TEST_F(CalmRunScript, TimerRunningWhenTheRunEndsSignalsNothingAfterwards) {
  WriteFile("armed.nvs", "function tick()\n{\n}\nStartTimer(tick, 0.05);\nn = 0;\nwhile (n < 1000)\n{\n  n++;\n}\n");
  TagMemNvs::Cache().Clear();
  auto line = std::make_unique<TagNvCall>();
  auto s = std::make_unique<TagTelBasic>("armed.nvs", 0, line.get(), nullptr);
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  uint32_t ended = TickMs();
  s.reset();
  line.reset();
  TagWakeEvent later;
  TagWakeAlarm alarm(later);
  uint64_t mark = later.Mark();
  alarm.At(ended + 200);
  EXPECT_TRUE(later.WaitFor(mark, 60000));
}

// Runs a script on a thread of its own, as a line does.
class CalmRunTimerLine : public CalmRunScript {
 protected:
  void TearDown() override {
    if (script_) {
      script_->runState.leave.store(true);
      script_->SetPause(false);
    }
    Join();
    script_.reset();
    CalmRunScript::TearDown();
  }
  void Start(std::unique_ptr<TagTelBasic> s) {
    script_ = std::move(s);
    runner_ = std::thread([s = script_.get()] { s->Run(); });
  }
  void Join() {
    if (runner_.joinable()) runner_.join();
  }
  // A variable of the running script, read as the debugger reads it: while
  // the line waits at a pause.
  int32_t IntWhilePaused(const char* name) {
    int32_t value = 0;
    script_->SetPause(true);
    bool read = Eventually([&] { return script_->ReadWhilePaused([&] { value = script_->FindVar(name)->ToInt(); }); });
    script_->SetPause(false);
    EXPECT_TRUE(read) << "the line never paused to read " << name;
    return value;
  }

  std::unique_ptr<TagTelBasic> script_;
  std::thread runner_;
};

// A busy loop whose timer fires inside it still ends at a quit (no handler:
// the run ends) or at the far end hanging up (the handler runs).
TEST_F(CalmRunTimerLine, QuitOrHangUpEndsABusyLoopWithATimerRunning) {
  const std::string busy =
      "ticks = 0;\nhungUp = 0;\nfunction tick()\n{\n  ticks = ticks + 1;\n}\n"
      "StartTimer(tick, 0.01);\nn = 0;\nwhile (1)\n{\n  n++;\n}\n";
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hang-up" : "quit");
    call.state.store(kCallIdle);
    auto owned = Compile(busy + (hangUp ? "OnDisconn();\nhungUp = 1;\n" : ""));
    ASSERT_EQ(owned->resultCode, 0);
    owned->settings.runOnce = true;
    Start(std::move(owned));
    ASSERT_TRUE(Eventually([&] { return IntWhilePaused("ticks") >= 2; }));
    if (hangUp) {
      call.state.store(kCallReleased);
    } else {
      script_->RequestQuit();
    }
    ASSERT_TRUE(Eventually([&] { return script_->runState.runningEnded.load(); }));
    Join();
    EXPECT_EQ(script_->FindVar("hungUp")->ToInt(), hangUp ? 1 : 0);
    script_.reset();
  }
}

}  // namespace
}  // namespace vz
