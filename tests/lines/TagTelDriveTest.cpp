/*
 * Runs the telephone drive with virtual lines only, from configuration to running scripts. Each
 * test works inside its own temporary folder, writes the configuration and scripts there, builds a
 * TagTelDrive and mostly starts the scripts with LoadAllLines. Scripts run on their lines'
 * threads, so results are polled with a time limit, and script variables are read through
 * ParkedInt while the line is paused.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "engine/Host.h"
#include "engine/builtins/EngineBuiltins.h"
#include "lines/TagTelDrive.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Records the status words the drive shows for each line.
class StatusShell : public TagShell {
 public:
  void SetLineStatus(int line, std::string_view text) override {
    std::lock_guard g(lock);
    status[line] = text;
  }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::lock_guard g(lock);
    messages.push_back(std::string(caption) + "|" + std::string(text));
  }
  std::string Status(int line) {
    std::lock_guard g(lock);
    // A line that has reported nothing yet gives an empty text, because the lookup adds an entry.
    return status[line];
  }
  // Guards status and messages, which the lines' threads may fill while the test reads them.
  std::mutex lock;
  std::map<int, std::string> status;
  std::vector<std::string> messages;
};

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    // The tests and the drive use bare file names, LinesList.txt among them, so the temporary
    // folder must be the current one before a drive is built.
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    RegisterEngineBuiltins();
    SetShell(&shell);
  }
  // Drives are locals of the test bodies, so they are gone before the shell is cleared. The old
  // folder is restored before dir_ is destroyed.
  void TearDown() override {
    SetShell(nullptr);
    EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  TempDir dir_;
  std::string old_;
  StatusShell shell;
  TagRunCfg cfg;
};

TEST_F(DriveTest, LinesListNamesAndGetCall) {
  WriteFile("VuZirRun.cfg", "VIR_LINES_NUM = 3\nLANGUAGE_TYPE = EN\n");
  TagTelDrive drive("VuZirRun.cfg", &cfg);
  ASSERT_EQ(drive.initResult.load(), 0);
  EXPECT_EQ(drive.LineCount(), 3);
  // LANGUAGE_TYPE = EN changes the line names, while the headings of the list stay Chinese.
  EXPECT_EQ(ReadFile("LinesList.txt"),
            "linesCount: 3\n线路号  类型  名称\n------------------------------------\n"
            "     0  VIR   VirtualLine0#\n     1  VIR   VirtualLine1#\n     2  VIR   VirtualLine2#\n"
            "==============================================\n线路统计：\n0-2 = VIR  (3)\n"
            "==============================================\n");
  int kind = -1;
  // kind is filled in either way: 2 for these virtual lines, 255 when the number has no line.
  EXPECT_NE(drive.GetCall(2, &kind), nullptr);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(drive.GetCall(3, &kind), nullptr);
  EXPECT_EQ(kind, 255);
  EXPECT_EQ(drive.GetCall(-1, &kind), nullptr);
  TagLineGroups g;
  EXPECT_EQ(drive.LineCounts(&g), 3);
  EXPECT_EQ(g.virtualLines, 3);
  EXPECT_EQ(drive.Blocked(0), -1) << "no script instance yet";
}

TEST_F(DriveTest, ChineseNamesAndTheTotalLineLimit) {
  WriteFile("VuZirRun.cfg", "VIR_LINES_NUM = 4\nTOTAL_LINES_NUM = 2\n0-3 = a.nvs\n");
  WriteFile("a.nvs", "Sleep(0.02);\n");
  TagTelDrive drive("VuZirRun.cfg", &cfg);
  EXPECT_EQ(drive.LineCount(), 2);
  EXPECT_EQ(drive.Line(1)->name, "虚拟线路1#");
  EXPECT_EQ(drive.Line(3)->name, "虚拟线路3#") << "lines past the limit stay in the list";
  EXPECT_EQ(drive.LoadAllLines("VuZirRun.cfg"), 0);
  EXPECT_NE(drive.Line(1)->Script(), nullptr);
  EXPECT_EQ(drive.Line(3)->Script(), nullptr) << "never loaded";
  EXPECT_EQ(drive.LoadLine(2, "a.nvs"), -1);
}

// An integer variable of a line's running script (0 when it has none). Its
// variables belong to the line's thread: the read happens while the line
// waits at a pause, as the debugger reads them.
int ParkedInt(TagTelDrive& drive, int line, const char* name) {
  int value = 0;
  bool read = false;
  drive.Line(line)->WithScript([](TagTelBasic& s) { s.SetPause(true); });
  for (int i = 0; i < 1000 && !read; ++i) {
    drive.Line(line)->WithScript([&](TagTelBasic& s) {
      // Fails until the line has really stopped at a pause, so it is retried for about ten
      // seconds. If that runs out, the result is 0, like an unset variable.
      read = s.ReadWhilePaused([&] { value = s.FindVar(name) ? s.FindVar(name)->ToInt() : 0; });
    });
    if (!read) SleepMs(10);
  }
  // Without this the line would stay parked and its script would make no more progress.
  drive.Line(line)->WithScript([](TagTelBasic& s) { s.SetPause(false); });
  return value;
}

TEST_F(DriveTest, AFailingScriptShowsLoadFailedAndTheOthersRun) {
  WriteFile("VuZirRun.cfg", "VIR_LINES_NUM = 3\nLOAD_DELAY = 5\n0,2 = good.nvs\n1 = bad.nvs\n");
  WriteFile("good.nvs", "n = n + 1;\nSleep(0.01);\n");
  WriteFile("bad.nvs", "x = ;\n");
  TagTelDrive drive("VuZirRun.cfg", &cfg);
  ASSERT_EQ(drive.LoadAllLines("VuZirRun.cfg"), 0);
  // The script adds 1 per pass, so a value above 2 shows that it is run again and again and keeps
  // its variables.
  auto counted = [&](int line) { return ParkedInt(drive, line, "n") > 2; };
  for (int i = 0; i < 600 && !(counted(0) && counted(2)); ++i) SleepMs(50);
  EXPECT_TRUE(counted(0));
  EXPECT_TRUE(counted(2));
  EXPECT_EQ(shell.Status(1), "加载不成功");
  EXPECT_EQ(shell.Status(0), "运行");
  EXPECT_FALSE(drive.Line(1)->runActive.load());
}

TEST_F(DriveTest, MissingConfigurationAndEmptyLineSet) {
  TagTelDrive missing("nope.cfg", &cfg);
  EXPECT_EQ(missing.initResult.load(), -100);
  WriteFile("VuZirRun.cfg", "VIR_LINES_NUM = 0\n");
  TagTelDrive empty("VuZirRun.cfg", &cfg);
  EXPECT_EQ(empty.LoadAllLines("VuZirRun.cfg"), 255);
  // The empty line set is noticed ahead of the missing file, so the result is the same 255.
  EXPECT_EQ(empty.LoadAllLines("also-missing.cfg"), 255);
  std::lock_guard g(shell.lock);
  EXPECT_EQ(shell.messages.front(), "Nerovalle System|\"nope.cfg\" File Open Error.");
  EXPECT_EQ(shell.messages.back(), "Nerovalle System|Lines number is 0");
}

TEST_F(DriveTest, ReloadWaitsForAConnectedCall) {
  WriteFile("VuZirRun.cfg", "VIR_LINES_NUM = 2\nLOAD_DELAY = 5\n0-1 = r.nvs\n");
  WriteFile("r.nvs", "v = 1;\nSleep(0.01);\n");
  TagTelDrive drive("VuZirRun.cfg", &cfg);
  ASSERT_EQ(drive.LoadAllLines("VuZirRun.cfg"), 0);
  auto version = [&](int line) { return ParkedInt(drive, line, "v"); };
  for (int i = 0; i < 600 && !(version(0) == 1 && version(1) == 1); ++i) SleepMs(50);
  ASSERT_EQ(version(1), 1);
  // No call is placed: setting the state is enough to make the reload hold this line back.
  drive.Line(1)->call->state.store(kCallConnected);
  WriteFile("r.nvs", "v = 2;\nSleep(0.01);\n");
  drive.Reload();
  for (int i = 0; i < 600 && version(0) != 2; ++i) SleepMs(50);
  EXPECT_EQ(version(0), 2) << "an idle line reloads at once";
  EXPECT_EQ(version(1), 1) << "a connected line waits";
  EXPECT_EQ(drive.ReloadWaitingCount(), 1);
  // Reload is not called again: the waiting line takes the new script by itself once its call is
  // over.
  drive.Line(1)->call->state.store(kCallReleased);
  for (int i = 0; i < 600 && version(1) != 2; ++i) SleepMs(50);
  EXPECT_EQ(version(1), 2) << "then reloads after the call";
}

}  // namespace
}  // namespace vz
