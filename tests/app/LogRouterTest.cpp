/*
 * Checks which of two logs an entry ends in: the run log attached with AttachRunLog, or RawLog.txt
 * in the working directory. The level and the attached log outlive a single test, so the fixture
 * installs the router on the way in, and detaches the log and sets level 0 on the way out. The
 * tests then write entries and read both files back.
 */
#include "app/LogRouter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "app/RawLog.h"
#include "app/TagWriteLog.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;

// RawLog.txt is always in the working directory, so these tests move into a
// private directory (each test program runs its tests one after another).
class InWorkDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(old_, sizeof old_));
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    InstallLogRouter();
  }
  void TearDown() override {
    // Detached here too, because the attached log is a local object of the test body.
    AttachRunLog(nullptr);
    SetLogLevel(0);
    ASSERT_EQ(chdir(old_), 0);
  }
  std::string Raw() const { return ReadFile(dir / kRawLogFile); }

  TempDir dir;

 private:
  char old_[4096] = {};
};

// Stops just after the opening bracket, so a test appends the escaped text, the closing bracket
// and the newline.
const std::string kHead = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 0x[0-9a-f]+ \[)";

TEST_F(InWorkDir, RawLineFormat) {
  std::string text(300, 'r');  // never cut
  AppendRawLog(text);
  char id[16];
  std::snprintf(id, sizeof id, "%x", ThreadId());
  // regex_match must cover the whole file, so this also proves that exactly one line was written.
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 0x)" + std::string(id) + " \\[" + text + "\\]\n");
  EXPECT_TRUE(std::regex_match(Raw(), line)) << Raw();
}

TEST_F(InWorkDir, RawTraceWorksWithoutARunLog) {
  SetLogLevel(2);
  WriteRawLog("InitSystem() OK.");
  WriteLog("dropped: no writer yet");
  EXPECT_TRUE(std::regex_match(Raw(), std::regex(kHead + R"(InitSystem\(\) OK\.\]\n)"))) << Raw();
}

TEST_F(InWorkDir, LevelsDecideWhereEntriesGo) {
  struct Case {
    int level;
    bool plainInRunLog, traceInRunLog, rawLine, plainCopiedToRaw;
  } cases[] = {
      {0, true, false, false, false},
      {1, true, true, false, false},
      {2, true, true, true, false},
      {3, true, true, true, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.level);
    // Starts each level without a raw log, so a line found below was written at this level.
    std::filesystem::remove(dir / kRawLogFile);
    std::string runLog = dir / ("run" + std::to_string(tc.level) + ".txt");
    {
      TagWriteLog log(runLog, 2100000, true, true);
      AttachRunLog(&log);
      SetLogLevel(tc.level);
      WriteLog("plain");
      WriteTraceLog("trace");
      WriteRawLog("raw");
      // Detach before the block ends and destroys log; the next entry then has no run log to go
      // to.
      AttachRunLog(nullptr);
      WriteLog("after detach");
    }
    std::string run = ReadFile(runLog);
    std::string raw = Raw();
    EXPECT_EQ(run.find("[plain]") != std::string::npos, tc.plainInRunLog);
    EXPECT_EQ(run.find("[trace]") != std::string::npos, tc.traceInRunLog);
    EXPECT_EQ(run.find("after detach"), std::string::npos);
    EXPECT_EQ(raw.find("[raw]") != std::string::npos, tc.rawLine);
    EXPECT_EQ(raw.find("[plain]") != std::string::npos, tc.plainCopiedToRaw);
    EXPECT_EQ(raw.find("after detach") != std::string::npos, tc.plainCopiedToRaw);
  }
}

TEST_F(InWorkDir, RawLogCopyIsWhole) {
  SetLogLevel(3);
  TagWriteLog log(dir / "msg_log.txt", 2100000, true, false);
  AttachRunLog(&log);
  WriteLog(std::string(200, 'w'));
  AttachRunLog(nullptr);
  EXPECT_NE(Raw().find("[" + std::string(200, 'w') + "]\n"), std::string::npos);
  // The brackets on both sides pin the run log's cut at exactly 127 of the 200 characters.
  EXPECT_NE(ReadFile(log.CurrentFile()).find("[" + std::string(127, 'w') + "]\n"), std::string::npos);
}

}  // namespace
}  // namespace vz
