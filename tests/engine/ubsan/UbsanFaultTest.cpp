// Undefined behaviour inside one line's operation ends that line's run with
// a run-log line, and the process goes on. Only a sanitizer build with
// recovery shows it (VUZIR_SANITIZE_RECOVER, UBSAN_OPTIONS=halt_on_error=0
// set by the test's CMake block); other builds skip it.
#include <climits>

#include "CompileFixture.h"
#include "support/LogLines.h"
#include "engine/TagBuiltin.h"
#include "platform/Thread.h"

namespace vz {
namespace {

// Stands in for a faulty built-in: adds 1 to the largest integer.
class TagOverflowing final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    volatile int32_t big = INT_MAX, one = 1;
    return big + one;
  }
};

using UbsanFaultTest = test::CompileFixture;

TEST_F(UbsanFaultTest, UndefinedBehaviourEndsTheLinesRun) {
#if !defined(VUZIR_UBSAN_RECOVER)
  GTEST_SKIP() << "SKIPPED: needs a build with VUZIR_SANITIZE=ON and VUZIR_SANITIZE_RECOVER=ON";
#endif
  const TagBuiltinEntry overflowing[] = {{"Len(", Make<TagOverflowing>}};
  RegisterBuiltins(overflowing);
  test::LogLines log;
  auto script = Compile("after = 0;\nn = 0;\nLen(\"x\", n);\nafter = 1;\n");
  ASSERT_EQ(script->resultCode, 0) << Records();
  script->settings.runOnce = true;
  TagThread thread;
  ASSERT_TRUE(thread.Start([&] { script->Run(); }));
  thread.Join();
  EXPECT_TRUE(script->runState.faulted.load());
  EXPECT_EQ(script->FindVar("after")->ToInt(), 0) << "the run ends at the finding";
  EXPECT_FALSE(log.Find({"[FILE=t.nvs:LINE=3:Len(\"x\", n);] undefined behaviour (", "the run ends"}).empty());
  RegisterEngineBuiltins();  // Len( as it was
}

}  // namespace
}  // namespace vz
