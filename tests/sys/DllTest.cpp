// Script extensions in shared libraries, with the example extension.
#include <gtest/gtest.h>

#include "SysScript.h"
#include "engine/TagMemNvs.h"
#include "engine/builtins/EngineBuiltins.h"
#include "sys/Dlls.h"

namespace vz::test {
namespace {

// Runs small scripts that load a shared library, declare functions from it and call them, then
// reads the script's variables back to see what happened. DllLoad writes a slot number into a
// variable, DllFunction ties a name and an argument count to that slot, and later calls go by name
// alone. Loaded modules are counted for the whole process in TagGlobalDlls, so the tests compare
// against a count taken beforehand instead of a fixed number.
const std::string kExt = VZ_EXAMPLE_EXTENSION;

// A script that loads the example extension into `slot` and declares its functions.
std::string Prelude() {
  return "slot = 0;\nloaded = DllLoad(\"" + kExt + R"(", slot);
DllFunction(slot, "vz_add", 3);
DllFunction(slot, "vz_upper", 1);
DllFunction(slot, "vz_half", 1);
DllFunction(slot, "vz_fail", 0);
DllFunction(slot, "vz_count", 0);
)";
}

TEST(DllLoad, SameNameSameSlotAndOneSharedModule) {
  TempDir dir;
  size_t before = TagGlobalDlls::Instance().Count();
  SysScript a(dir, Prelude() + "again = 0;\nr2 = DllLoad(\"" + kExt + "\", again);\n");
  SysScript b(dir, Prelude());
  ASSERT_TRUE(a.Run());
  ASSERT_TRUE(b.Run());
  EXPECT_EQ(a.Int("loaded"), 0);
  EXPECT_EQ(a.Int("r2"), 0);
  EXPECT_EQ(a.Int("again"), 0);
  EXPECT_EQ(b.Int("slot"), 0);
  // Three DllLoad calls in two scripts add a single module; the count drops only when the last
  // script holding it ends.
  EXPECT_EQ(TagGlobalDlls::Instance().Count(), before + 1);
  a.End();
  EXPECT_EQ(TagGlobalDlls::Instance().Count(), before + 1) << "b still holds it";
  b.End();
  EXPECT_EQ(TagGlobalDlls::Instance().Count(), before);
}

TEST(DllLoad, PlainNameGetsPrefixAndSuffix) {
  TempDir dir;
  // The starting value 9 must be replaced by the real slot, or vz_add would stay unbound and x
  // would remain 0 instead of 40 + 2.
  SysScript s(dir, R"(slot = 9;
r = DllLoad("vzexample", slot);
DllFunction(slot, "vz_add", 3);
x = 0;
vz_add(x, 40, 2);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), 0);
  EXPECT_EQ(s.Int("x"), 42);
}

TEST(DllLoad, MissingLibraryLeavesNothingBehind) {
  TempDir dir;
  size_t before = TagGlobalDlls::Instance().Count();
  // DllLoad returns the slot it used, so r2 == 0 shows that the failed load took no slot.
  SysScript s(dir, "slot = 5;\nr = DllLoad(\"@D/none.so\", slot);\nok = 0;\nr2 = DllLoad(\"" + kExt + "\", ok);\n");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), -1);
  EXPECT_EQ(s.Int("slot"), -1);
  EXPECT_EQ(s.Int("r2"), 0) << "slot 0 was not taken by the failed load";
  s.End();
  EXPECT_EQ(TagGlobalDlls::Instance().Count(), before);
}

TEST(DllLoad, FiftyFirstLibraryGivesMinusTwo) {
  TempDir dir;
  // 51 different names of the one library: "dir/./lib", "dir/././lib", ...
  std::string folder = kExt.substr(0, kExt.rfind('/'));
  std::string file = kExt.substr(kExt.rfind('/') + 1);
  std::string source = "slot = 0;\nlast = 0;\n";
  std::string dots;
  // Each pass adds another "./", so the name is new while the file stays the same. Load i gets
  // slot i: i = 49 fills the last slot, and i = 50 finds none left.
  for (int i = 0; i < 51; ++i) {
    dots += "./";
    source += "last = DllLoad(\"" + folder + "/" + dots + file + "\", slot);\n";
    if (i == 49) source += "fiftieth = last;\n";
  }
  SysScript s(dir, source);
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("fiftieth"), 49);
  EXPECT_EQ(s.Int("last"), -2);
}

TEST(DllCall, ArgumentsFlowBackIntoVariablesNotConstants) {
  TempDir dir;
  // _retVal is copied straight after the call it belongs to, because the next extension call sets
  // it anew.
  SysScript s(dir, Prelude() + R"(const K = 7;
t = "text";
sum = vz_add(t, 2, 3);
rsum = _retVal;
vz_add(K, 2, 3);
k = K;
u = "hello";
vz_upper(u);
vz_upper("lit");
lit = "lit";
h = 5;
vz_half(h);
f = vz_fail();
rf = _retVal;
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Var("t").type(), kInt);
  EXPECT_EQ(s.Int("t"), 5);
  EXPECT_EQ(s.Int("rsum"), 5);
  EXPECT_EQ(s.Int("k"), 7);
  EXPECT_EQ(s.Text("u"), "HELLO");
  EXPECT_EQ(s.Text("lit"), "lit") << "a literal passed to an extension stays as written";
  EXPECT_EQ(s.Var("h").type(), kFloat);
  EXPECT_DOUBLE_EQ(s.Var("h").floatField(), 2.5);
  EXPECT_EQ(s.Int("rf"), -100);
}

TEST(DllCall, UnboundFreedAndMiscountedCallsGiveMinusOne) {
  TempDir dir;
  // Three declarations that cannot be called: a name absent from the library, a slot with no
  // library, and a count of -1. They still compile, and the calls report -1 at run time.
  SysScript s(dir, Prelude() + R"(DllFunction(slot, "vz_missing", 0);
DllFunction(99, "vz_nowhere", 0);
DllFunction(slot, "vz_any", -1);
vz_missing();
missing = _retVal;
vz_nowhere();
nowhere = _retVal;
vz_any(1, 2);
any = _retVal;
x = 0;
vz_add(x, 1, 1);
before = _retVal;
DllFree(slot);
DllFree(slot);
DllFree(77);
vz_add(x, 1, 1);
after = _retVal;
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("missing"), -1);
  EXPECT_EQ(s.Int("nowhere"), -1);
  EXPECT_EQ(s.Int("any"), -1);
  EXPECT_EQ(s.Int("before"), 2);
  EXPECT_EQ(s.Int("after"), -1);
}

TEST(DllCall, CompilerChecksTheDeclaredCount) {
  struct Case {
    const char* call;
    bool compiles;
  };
  const Case cases[] = {
      {"vz_add(x, 1, 2);", true},
      {"vz_add(x, 1);", false},
      {"vz_add(x, 1, 2, 3);", false},
      {"vz_undeclared(x);", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The script is only compiled, not run; Prelude declares vz_add with 3 arguments, so 2 or 4
    // are refused.
    SysScript s(dir, Prelude() + "x = 0;\n" + c.call + "\n", 901);
    EXPECT_EQ(s.Compiled(), c.compiles) << c.call;
  }
}

// Lines that run one script share its program; what RunLine compiles on each
// line calls the functions the script declared, as in a script of its own.
TEST(DllCall, EveryLineOfASharedScriptKnowsItsDeclaredFunctions) {
  RegisterSysTestBuiltins();
  RegisterDynamicBuiltins();
  TempDir dir;
  std::string file = dir / "shared.nvs";
  WriteFile(file, Prelude() + "x = 0;\nr = RunLine(\"vz_add(x, 40, 2);\");\n");
  TagMemNvs::Cache().Clear();
  TagNvCall calls[2];
  std::unique_ptr<TagTelBasic> lines[2];
  for (int n = 0; n < 2; ++n) {
    calls[n].lineType = kLineVirtual;
    lines[n] = std::make_unique<TagTelBasic>(file, 902 + n, &calls[n], nullptr);
    ASSERT_EQ(lines[n]->resultCode, 0) << ReadFile("errmsg" + std::to_string(902 + n) + ".txt");
  }
  ASSERT_EQ(&lines[0]->Program(), &lines[1]->Program());
  for (int n : {1, 0}) {
    lines[n]->settings.runOnce = true;
    lines[n]->Run();
    EXPECT_EQ(lines[n]->FindVar("x")->ToInt(), 42) << n;
    EXPECT_EQ(lines[n]->FindVar("r")->ToInt(), 42) << n;
  }
}

}  // namespace
}  // namespace vz::test
