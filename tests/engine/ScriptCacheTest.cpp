#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include "CompileFixture.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::ReadFile;
using test::WriteFile;

// Builds the stored form: the mark byte, the four material bytes in the clear, then the scrambled
// text. The 7 bytes of "y = 6;\n" become 12. The reader needs the material to undo the scrambling.
std::string Scrambled(std::string text, const uint8_t material[4]) {
  ScrambleBytes(text, material);
  return std::string(1, static_cast<char>(kScrambledMark)) + std::string(reinterpret_cast<const char*>(material), 4) +
         text;
}

TEST(Scramble, ApplyingTwiceGivesTheBytesBack) {
  const uint8_t material[4] = {0x12, 0x34, 0x56, 0x78};
  // The explicit length of 14 keeps the zero byte and what follows it, so binary content is
  // covered too.
  std::string text("x = 1;\n\0\xff tail", 14);
  std::string scrambled = text;
  ScrambleBytes(scrambled, material);
  // Without this a ScrambleBytes that changed nothing would pass.
  EXPECT_NE(scrambled, text);
  ScrambleBytes(scrambled, material);
  EXPECT_EQ(scrambled, text);
}

TEST_F(CompileFixture, ScrambledScriptRunsLikeItsSource) {
  const uint8_t material[4] = {9, 8, 7, 6};
  WriteFile("inc.nvs", Scrambled("y = 6;\n", material));
  auto s = Compile(Scrambled("#include \"inc.nvs\"\nx = y * 7;\n", material));
  ASSERT_EQ(s->resultCode, 0) << Records();
  EXPECT_TRUE(s->Program().scrambled);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->FindVar("x")->ToInt(), 42);
}

TEST_F(CompileFixture, MainScriptsComeFromTheCacheUntilItIsCleared) {
  auto first = Compile("x = 1;\n");
  WriteFile("t.nvs", "x = 2;\n");
  // Same name as the script compiled above, so this object gets the cached "x = 1;" although the
  // file now says 2.
  TagTelBasic cached("t.nvs", 0, &call, nullptr);
  cached.settings.runOnce = true;
  cached.Run();
  EXPECT_EQ(cached.FindVar("x")->ToInt(), 1);
  TagMemNvs::Cache().Clear();
  TagTelBasic fresh("t.nvs", 0, &call, nullptr);
  fresh.settings.runOnce = true;
  fresh.Run();
  EXPECT_EQ(fresh.FindVar("x")->ToInt(), 2);
}

TEST_F(CompileFixture, StampCheckedReadsSeeAChangedFile) {
  WriteFile("c.nvs", "one");
  EXPECT_EQ(*TagMemNvs::Cache().GetText("c.nvs", true, true, nullptr), "one");
  WriteFile("c.nvs", "two");
  // Both texts are three bytes long and written in quick succession, so the time is moved a minute
  // ahead to make the stamps differ.
  struct utimbuf later = {time(nullptr) + 60, time(nullptr) + 60};
  ASSERT_EQ(utime("c.nvs", &later), 0);
  // Must come before the checked read, which replaces the kept copy with "two".
  EXPECT_EQ(*TagMemNvs::Cache().GetText("c.nvs", true, false, nullptr), "one") << "unchecked reads keep the copy";
  EXPECT_EQ(*TagMemNvs::Cache().GetText("c.nvs", true, true, nullptr), "two");
  // A missing file, an empty file and an empty name all give no text rather than an empty one.
  EXPECT_FALSE(TagMemNvs::Cache().GetText("missing.nvs", true, true, nullptr));
  WriteFile("empty.nvs", "");
  EXPECT_FALSE(TagMemNvs::Cache().GetText("empty.nvs", true, false, nullptr));
  EXPECT_FALSE(TagMemNvs::Cache().GetText("", true, false, nullptr));
  // A folder opens but cannot be read.
  ASSERT_EQ(mkdir("folder.nvs", 0700), 0);
  EXPECT_FALSE(TagMemNvs::Cache().GetText("folder.nvs", true, false, nullptr));
  EXPECT_FALSE(TagMemNvs::Cache().GetText("folder.nvs", true, true, nullptr));
}

// Rewrites a file and gives it the modification time `second` + `nanos`.
void WriteWithTime(const char* path, const char* text, time_t second, long nanos) {
  // Written first, because writing sets a new modification time.
  WriteFile(path, text);
  const timespec times[2] = {{second, nanos}, {second, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0);
}

// One parent object runs four times, and each run must pick up the child's current text. The first
// case differs only in the fraction of the second, 0.1 against 0.6, at 11 bytes each; the second
// only in size, 11 against 12 bytes.
TEST_F(CompileFixture, ChildScriptRewrittenWithinOneSecondRunsItsNewText) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    long beforeNs, afterNs;
    int32_t beforeResult, afterResult;
  };
  const Case cases[] = {
      {"same size, later in the same second", "return(1);\n", "return(2);\n", 100000000, 600000000, 1, 2},
      {"another size, the same time", "return(3);\n", "return(33);\n", 100000000, 100000000, 3, 33},
  };
  auto s = Compile("r = RunNvs(\"child.nvs\");\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  s->settings.runOnce = true;
  // One fixed second for all the writes, so whole seconds alone can never tell two versions apart.
  const time_t second = time(nullptr) - 100;
  for (const Case& c : cases) {
    WriteWithTime("child.nvs", c.before, second, c.beforeNs);
    s->Run();
    EXPECT_EQ(s->FindVar("r")->ToInt(), c.beforeResult) << c.what;
    WriteWithTime("child.nvs", c.after, second, c.afterNs);
    s->Run();
    EXPECT_EQ(s->FindVar("r")->ToInt(), c.afterResult) << c.what;
  }
}

TEST_F(CompileFixture, ChildScriptErrorsGoToTheLineErrorLogWithoutMessageBoxes) {
  WriteFile("child.nvs", "y = ;\n");
  auto s = Compile("r = RunNvs(\"child.nvs\");\n");
  // The parent compiles cleanly: the child's error appears only when RunNvs is reached, and r then
  // gets -999.
  ASSERT_EQ(s->resultCode, 0);
  s->settings.runOnce = true;
  s->Run();
  EXPECT_EQ(s->FindVar("r")->ToInt(), -999);
  EXPECT_NE(ReadFile("errmsg0.txt").find("[Error]child.nvs(1): 表达式为空, y = ;"), std::string::npos);
  std::lock_guard g(shell.lock);
  EXPECT_TRUE(shell.messages.empty());
}

}  // namespace
}  // namespace vz
