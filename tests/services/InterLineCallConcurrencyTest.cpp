// Inter-line calls between real lines: line 1 serves in a loop, lines 2 to
// 9 call a function with copy-back at the same time; calls to a missing
// function, with another parameter count, outside any function and to a
// queue nobody serves.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "LinesFixture.h"
#include "engine/TagBuiltin.h"
#include "engine/TagKeyword.h"
#include "platform/Clock.h"
#include "support/Eventually.h"

namespace vz::test {
namespace {

const char* kServer = R"(function add(a, b)
{
  a = a + b;
  b = "seen";
  return(a * 2);
}
function one(x)
{
  return(x);
}
while (1)
{
  InterLineServer(5);
  Sleep(0.002);
}
)";

// Line LINE calls add() ten times; ok counts the calls whose values came back.
const char* kCaller = R"(function add(a, b)
{
  res = 0;
  InterLineCall(5, 30, 1, res);
  return(res);
}
ok = 0;
i = 0;
while (i < 10)
{
  x = LINE * 100 + i;
  e = x + 7;
  y = 7;
  z = add(x, y);
  if (x == e)
  {
    if (y == "seen")
    {
      if (z == e * 2)
      {
        ok = ok + 1;
      }
    }
  }
  i = i + 1;
}
)";

const char* kWrongCalls = R"(function missing(a)
{
  res = "keep";
  k = InterLineCall(5, 30, 1, res);
  return(k);
}
function one(x, y)
{
  res = "keep";
  k = InterLineCall(5, 30, 1, res);
  return(k);
}
function lonely(a)
{
  res = 0;
  k = InterLineCall(7, 1, 1, res);
  return(k);
}
function later(a)
{
  res = 0;
  k = InterLineCall(8, 0, 1, res);
  return(k);
}
res = 0;
outside = InterLineCall(5, 1, 0, res);
m = missing(1);
c = one(1, 2);
t = lonely(3);
p = later(4);
)";

class InterLineCallConcurrencyTest : public LinesFixture {};

TEST_F(InterLineCallConcurrencyTest, CallersGetResultsAndParametersBack) {
  ASSERT_NE(Load(1, kServer), nullptr);
  for (int n = 2; n <= 9; ++n) {
    std::string text = kCaller;
    text.replace(text.find("LINE"), 4, std::to_string(n));
    ASSERT_NE(Load(n, text), nullptr);
  }
  ASSERT_NE(Load(10, kWrongCalls), nullptr);
  for (int n = 1; n <= 10; ++n) Start(n);
  for (int n = 2; n <= 10; ++n) Join(n);
  LineAt(1).script->RequestQuit();
  Join(1);

  for (int n = 2; n <= 9; ++n) EXPECT_EQ(Var(n, "ok"), "10") << "line " << n;
  EXPECT_EQ(Var(10, "outside"), "-1");
  EXPECT_EQ(Var(10, "m"), "-3");  // the server has no such function
  EXPECT_EQ(Var(10, "c"), "-3");  // the server's one() takes one parameter
  EXPECT_EQ(Var(10, "t"), "-4");  // nobody serves queue 7
  EXPECT_EQ(ServerQueue(7).Size(), 0);
  EXPECT_EQ(Var(10, "p"), "1");   // no waiting: the push result
  EXPECT_EQ(ServerQueue(8).Size(), 1);
  EXPECT_EQ(ServerQueue(5).Size(), 0);
}

TEST_F(InterLineCallConcurrencyTest, StoppingTheLineEndsTheWait) {
  ASSERT_NE(Load(12,
                 "function wait(a)\n"
                 "{\n"
                 "  res = 0;\n"
                 "  k = InterLineCall(9, 600, 0, res);\n"
                 "  return(k);\n"
                 "}\n"
                 "r = wait(1);\n"),
            nullptr);
  Start(12);
  while (ServerQueue(9).Size() == 0) SleepMs(1);
  LineAt(12).script->Stop();
  Join(12);  // would wait ten minutes if the call ignored the stop flag
  EXPECT_EQ(ServerQueue(9).Size(), 1);
}

TEST_F(InterLineCallConcurrencyTest, ServerReportsBadQueueAndVanishedCaller) {
  ASSERT_NE(Load(1,
                 "a = InterLineServer(64);\n"
                 "b = InterLineServer(6);\n"
                 "c = InterLineServer(6);\n"
                 "d = InterLineServer(6);\n"
                 "e = InterLineServer(6);\n"
                 "function f()\n"
                 "{\n"
                 "  return(4);\n"
                 "}\n"),
            nullptr);
  TagMsgFields req;
  req.value.SetText("f");
  req.fields[0].SetInt(0);
  req.SetCount(1);
  req.fromLine = 9999;
  ServerQueue(6).Push(req);
  req.fromLine = 30;  // in range, but no script runs there
  ServerQueue(6).Push(req);
  req.fromLine = 1;
  ServerQueue(6).Push(req);
  RunHere(1);
  EXPECT_EQ(Var(1, "a"), "-1");
  EXPECT_EQ(Var(1, "b"), "-2");
  EXPECT_EQ(Var(1, "c"), "-3");
  EXPECT_EQ(Var(1, "d"), "1");
  EXPECT_EQ(Var(1, "e"), "0");
  TagMsgFields reply;
  ASSERT_TRUE(MsgQueuesOf(*LineAt(1).script).reply.Take(AnyMsg(), &reply));
  EXPECT_EQ(reply.value.ToInt(), 4);
  EXPECT_EQ(reply.fields[0].ToInt(), 0);
  EXPECT_EQ(reply.count, 1);
}

// A script without a line, registered on line kLine as a caller: it sleeps on
// its own wake event, which the server's reply and its run flags signal.
class LinelessCaller {
 public:
  static constexpr int kLine = 20;
  LinelessCaller() : function_(*script.AddFunction("ping", "function ping()", 1)) {
    script.EndFunctionDefinition();
    script.settings.lineNo = kLine;
    TagLineScripts::Registry().Attach(kLine, &script);
  }
  ~LinelessCaller() { TagLineScripts::Registry().Detach(kLine); }

  // InterLineCall(queue, timeout, 0, result) inside ping() on another thread.
  std::future<int32_t> Call(int32_t queue, int32_t timeout) {
    return std::async(std::launch::async, [this, queue, timeout] {
      int pos = TagKeyword::Table().Position("InterLineCall(");
      std::vector<TagVar*> args{&queue_, &timeout_, &flag_, &result};
      queue_.SetInt(queue);
      timeout_.SetInt(timeout);
      // The bare script has no frame: the references are the variables' addresses.
      TagExecScope running({nullptr, &function_});
      auto op = BuiltinFactory(pos)(TagArgs{&function_, &TagKeyword::Table().Row(pos), args});
      return op->run();
    });
  }

  TagTelBasic script;
  TagVar result;
  TagTelBasic& function() { return function_; }

 private:
  TagTelBasic& function_;
  TagVar queue_, timeout_, flag_{0};
};

// Far below the calls' own time-outs (60 s): a caller that misses its wake shows.
constexpr auto kReactWithin = std::chrono::seconds(20);

TEST_F(InterLineCallConcurrencyTest, ACallerWithoutALineWakesOnTheReply) {
  ASSERT_NE(Load(1,
                 "function ping()\n"
                 "{\n"
                 "  return(7);\n"
                 "}\n"
                 "served = InterLineServer(11);\n"),
            nullptr);
  LinelessCaller caller;
  auto call = caller.Call(11, 60);
  ASSERT_TRUE(Eventually([] { return ServerQueue(11).Size() == 1; }));
  RunHere(1);
  EXPECT_EQ(Var(1, "served"), "1");
  ASSERT_EQ(call.wait_for(kReactWithin), std::future_status::ready);
  EXPECT_EQ(call.get(), 1);  // the push result
  EXPECT_EQ(caller.result.ToInt(), 7);
}

TEST_F(InterLineCallConcurrencyTest, ACallerWithoutALineWakesOnItsRunFlags) {
  struct Case {
    const char* flag;
    std::function<void(LinelessCaller&)> set;
  };
  const Case cases[] = {
      {"the script's stop", [](LinelessCaller& c) { c.script.Stop(); }},
      {"the function's stop", [](LinelessCaller& c) { c.function().Stop(); }},
      {"quit", [](LinelessCaller& c) { c.script.RequestQuit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    ServerQueue(12).EraseIf(AnyMsg());
    LinelessCaller caller;
    auto call = caller.Call(12, 60);
    ASSERT_TRUE(Eventually([] { return ServerQueue(12).Size() == 1; }));
    c.set(caller);
    ASSERT_EQ(call.wait_for(kReactWithin), std::future_status::ready);
    EXPECT_EQ(call.get(), 1);  // stopped: the push result, the request left queued
  }
}

TEST_F(InterLineCallConcurrencyTest, ACallerWithoutALineTimesOutWhenNobodyServes) {
  LinelessCaller caller;
  uint32_t start = TickMs();
  auto call = caller.Call(13, 1);
  ASSERT_EQ(call.wait_for(kReactWithin), std::future_status::ready);
  EXPECT_EQ(call.get(), -4);
  EXPECT_GE(TickMs() - start, 1000u);
  EXPECT_EQ(ServerQueue(13).Size(), 0);  // the request was taken back
}

}  // namespace
}  // namespace vz::test
