// The debugger inside a user function while the line runs on its own
// thread: a function's opening brace passes without a step of its own, yet
// a breakpoint on it still stops the call there.
#include <thread>

#include "CompileFixture.h"
#include "engine/TStdOut.h"
#include "support/Eventually.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::Eventually;

class FunctionBreak : public CompileFixture {
 protected:
  void TearDown() override {
    if (script_) {
      script_->ClearAllBreakpoints();
      script_->runState.leave.store(true);
      script_->SetPause(false);
    }
    if (runner_.joinable()) runner_.join();
    script_.reset();
    CompileFixture::TearDown();
  }
  TagTelBasic* Start(std::unique_ptr<TagTelBasic> s) {
    script_ = std::move(s);
    script_->PrintOut().Open("out.txt");
    runner_ = std::thread([s = script_.get()] { s->Run(); });
    return script_.get();
  }

  std::unique_ptr<TagTelBasic> script_;
  std::thread runner_;
};

TEST_F(FunctionBreak, BreakpointOnAFunctionsOpeningBraceStopsTheCallThere) {
  auto owned = Compile("function f(a)\n{\n  b = a + 1;\n  return(b);\n}\nx = 0;\nwhile (1)\n{\n  x = f(x);\n}\n");
  ASSERT_EQ(owned->resultCode, 0);
  ASSERT_EQ(owned->Functions().size(), 1u);
  TagTelBasic* f = owned->Functions()[0].get();
  ASSERT_EQ(f->Operations()[0]->source, "{");
  int32_t callPos = -1;
  for (const auto& op : owned->Operations()) {
    if (op->source == "x = f(x);") callPos = op->position;
  }
  ASSERT_GE(callPos, 0);
  ASSERT_TRUE(owned->SetBreakpoint(f->Program().basePosition, true));
  TagTelBasic* s = Start(std::move(owned));
  // The variables are read only while the line waits at a pause.
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() == 1; }));
  EXPECT_EQ(s->runState.currentFunction.load(), f);
  EXPECT_EQ(f->CurrentPosition(), 0);
  int x = s->FindVar("x")->ToInt();
  s->ClearAllBreakpoints();
  s->StepOnce();
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() == 2; }));
  EXPECT_EQ(f->CurrentPosition(), 1) << "the step goes to the body's first statement";
  EXPECT_EQ(s->FindVar("x")->ToInt(), x);
  ASSERT_TRUE(s->SetBreakpoint(callPos, true));
  s->SetPause(false);
  ASSERT_TRUE(Eventually([&] { return shell.paused.load() == 3; }));
  EXPECT_EQ(s->CurrentPosition(), callPos);
  EXPECT_EQ(s->FindVar("x")->ToInt(), x + 1) << "the call went on from where it stopped";
}

}  // namespace
}  // namespace vz
