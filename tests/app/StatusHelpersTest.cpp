/*
 * Drives the free functions that line code calls to show status, script, info, keys and the
 * running statement, and reads the result back from the table. The functions reach the table
 * through the global pMonitor, so each test first calls Install, which builds a table and points
 * pMonitor at it. TearDown clears that pointer and the isCloseing flag, so neither leaks into the
 * next test.
 */
#include "app/StatusHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Closing.h"

namespace vz {
namespace {

// Installs a table as the process's pMonitor for one test and removes it.
class StatusHelpers : public ::testing::Test {
 protected:
  // Replaces the table of an earlier call, so a reference returned before is dead afterwards. The
  // loops below use this to start each case from fresh values.
  TagMonitor& Install(TagMonitorSettings settings = {}, int lines = 4) {
    table_ = std::make_unique<TagMonitor>(lines, std::move(settings));
    pMonitor = table_.get();
    return *table_;
  }
  void TearDown() override {
    pMonitor = nullptr;
    isCloseing = false;
  }

 private:
  std::unique_ptr<TagMonitor> table_;
};

// Settings for English words; talkTime decides whether the time after a connected status stays in
// the text.
TagMonitorSettings English(bool talkTime = false) {
  TagMonitorSettings settings;
  settings.english = true;
  settings.dispTalkTime = talkTime;
  return settings;
}

// A known word sets the code and the colours together, and is translated when english is set. A
// text outside the known words, such as "Dialling", is shown as it is and changes neither. "堵塞"
// shares the Running code and differs from "运行" only in its colours. With english set, "连通 2:05"
// becomes "Conn 2:05" with talk time and plain "Conn" without.
TEST_F(StatusHelpers, StatusWordsSetCodeAndColours) {
  struct Case {
    bool english;
    bool talkTime;
    std::string text;
    std::string shown;
    int code;  // -1: left as it was (Loading, black on white)
    int font, background;
  };
  const std::vector<Case> cases = {
      {false, false, "已停止", "已停止", kStatusEnd, kBlack, kRose},
      {false, false, "加载...", "加载...", kStatusLoading, kBlack, kBrightGreen},
      {false, false, "初始化失败", "初始化失败", kStatusInitErr, kYellow, kRed},
      {false, false, "未配置", "未配置", kStatusUnset, kBlack, kLightCyan},
      {false, false, "运行", "运行", kStatusRunning, kBlack, kWhite},
      {false, false, "堵塞", "堵塞", kStatusRunning, kYellow, kRed},
      {false, false, "Running", "Running", kStatusRunning, kBlack, kWhite},
      {false, true, "连通 2:05", "连通 2:05", -1, kBlack, kWhite},
      {true, false, "运行", "Running", kStatusRunning, kBlack, kWhite},
      {true, false, "堵塞", "Blocked", kStatusRunning, kYellow, kRed},
      {true, false, "已停止", "End", kStatusEnd, kBlack, kRose},
      {true, false, "加载...", "Loading...", kStatusLoading, kBlack, kBrightGreen},
      {true, false, "初始化失败", "InitErr", kStatusInitErr, kYellow, kRed},
      {true, false, "未配置", "Unset", kStatusUnset, kBlack, kLightCyan},
      {true, false, "Unset", "Unset", kStatusUnset, kBlack, kLightCyan},
      {true, true, "连通 2:05", "Conn 2:05", -1, kBlack, kWhite},
      {true, false, "连通 2:05", "Conn", -1, kBlack, kWhite},
      {true, false, "Initialize failed.", "Initialize failed.", -1, kBlack, kWhite},
      {true, false, "Dialling", "Dialling", -1, kBlack, kWhite},
  };
  for (const Case& c : cases) {
    TagMonitorSettings settings;
    settings.english = c.english;
    settings.dispTalkTime = c.talkTime;
    TagMonitor& monitor = Install(settings);
    EXPECT_EQ(SetLineStatus(2, c.text), 0);
    EXPECT_EQ(monitor.GetText(2, kColStatus), c.shown) << c.text;
    // A new table starts at kStatusLoading, so a code of -1 in the table of cases means that this
    // start value is still there.
    EXPECT_EQ(monitor.GetStatusCode(2), c.code < 0 ? kStatusLoading : c.code) << c.text;
    const TagCellColorIndexes colors = monitor.GetCellColorIndexes(2, false);
    EXPECT_EQ(colors.font, c.font) << c.text;
    EXPECT_EQ(colors.background, c.background) << c.text;
    EXPECT_EQ(monitor.GetText(1, kColStatus), "");  // only the named line
  }
}

TEST_F(StatusHelpers, ConnectedRunningRowShowsBlueOnYellow) {
  TagMonitor& monitor = Install(English(true));
  SetLineStatus(0, "运行");
  monitor.SetConnected(0, true);
  // The connected text leaves the Running code alone, and a running, connected row is blue on
  // yellow. Without the first SetLineStatus the code would still be Loading and the row would keep
  // its colours.
  SetLineStatus(0, "连通 0:01");
  EXPECT_EQ(monitor.GetText(0, kColStatus), "Conn 0:01");
  EXPECT_EQ(monitor.GetStatusCode(0), kStatusRunning);
  EXPECT_EQ(monitor.GetCellColorIndexes(0, false).font, kBlue);
  EXPECT_EQ(monitor.GetCellColorIndexes(0, false).background, kYellow);
}

// The column is the index plus 5: index 0 is the first user column, and -5 reaches back to column
// 0. Index 3 gives 8 and -6 gives -1, both outside the row, so nothing is written although the
// call still returns 0.
TEST_F(StatusHelpers, InfoColumnsFollowTheIndex) {
  struct Case {
    int index;
    int col;  // -1: ignored
  };
  const std::vector<Case> cases = {{0, 5}, {1, 6}, {2, 7}, {3, -1}, {-5, 0}, {-6, -1}};
  for (const Case& c : cases) {
    TagMonitor& monitor = Install();
    EXPECT_EQ(SetLineInfo(3, c.index, "note"), 0);
    const TagLineRec rec = monitor.GetRow(3);
    for (int col = 0; col < kColumnsPerLine; ++col) {
      EXPECT_EQ(rec.texts[col], col == c.col ? "note" : "") << c.index << " col " << col;
      EXPECT_EQ(rec.changed[col], col == c.col) << c.index << " col " << col;
    }
  }
}

// Mode 2 shows one asterisk per key and stops at 20, so 25 keys give 20 asterisks. Modes 1 and 3
// show the keys themselves.
TEST_F(StatusHelpers, KeysShownByDisplayMode) {
  struct Case {
    int mode;
    std::string keys;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {2, std::string(25, '7'), std::string(20, '*')},
      {2, "123", "***"},
      {2, "", ""},
      {1, "12#", "12#"},
      {3, "45", "45"},
      {0, "12#", "before"},  // not shown at all
  };
  for (const Case& c : cases) {
    TagMonitor& monitor = Install();
    // Text put there beforehand tells mode 0, which leaves the cell alone, from a mode that
    // empties it.
    monitor.SetKeys(1, "before");
    monitor.SetKeyDisplayMode(1, c.mode);
    EXPECT_EQ(ShowLineKeys(1, c.keys), 0);
    EXPECT_EQ(monitor.GetKeys(1), c.shown) << "mode " << c.mode;
  }
}

struct DebugRecorder : TagRunLineListener {
  std::vector<std::pair<int, int>> statements;
  void StatementRunning(int line, int position) override { statements.emplace_back(line, position); }
};

// Mode 1 shows the whole source. Mode 2 shows what follows the first "//", with its leading blank
// and any later "//", and empties the cell when there is no note. Mode 0 leaves the cell as it
// was.
TEST_F(StatusHelpers, RunLineShowsStatementOrItsNote) {
  struct Case {
    int dispMode;
    std::string source;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {1, "Play(\"a.wav\"); // greet", "Play(\"a.wav\"); // greet"},
      {2, "Play(\"a.wav\"); // greet // twice", " greet // twice"},
      {2, "Play(\"a.wav\");", ""},
      {0, "Play(\"a.wav\"); // greet", "before"},
  };
  for (const Case& c : cases) {
    TagMonitorSettings settings;
    settings.dispMode = c.dispMode;
    TagMonitor& monitor = Install(settings);
    DebugRecorder debugger;
    monitor.SetRunLineListener(&debugger);
    monitor.SetText(2, kColRunInfo, "before");
    ShowRunLine(2, c.source, 17);
    EXPECT_EQ(monitor.GetText(2, kColRunInfo), c.shown) << c.dispMode;
    // The listener hears of the statement in every display mode, even when the cell is not
    // touched.
    EXPECT_EQ(debugger.statements, (std::vector<std::pair<int, int>>{{2, 17}}));
    // The recorder dies at the end of this pass while the table lives on, so it must be taken out
    // first.
    monitor.SetRunLineListener(nullptr);
  }
}

TEST_F(StatusHelpers, UserColours) {
  TagMonitor& monitor = Install();
  EXPECT_EQ(SetLineUserColors(1, 4, 14), 0);
  EXPECT_EQ(monitor.GetCellColors(1, true).font, (TagRgb{255, 0, 0}));
  EXPECT_EQ(monitor.GetCellColors(1, true).background, (TagRgb{255, 255, 0}));
  // Index 16 is past the palette, so the font stays red, but the background is still set: the two
  // are checked one by one.
  EXPECT_EQ(SetLineUserColors(1, 16, 9), 0);
  EXPECT_EQ(monitor.GetCellColors(1, true).font, (TagRgb{255, 0, 0}));
  EXPECT_EQ(monitor.GetCellColors(1, true).background, (TagRgb{166, 202, 240}));
  EXPECT_EQ(monitor.GetCellColors(1, false).font, kPalette[kBlack]);  // status colours untouched
}

// A negative line gives -1, while a line past the end, a shutdown in progress or a missing table
// gives 0 and writes nothing.
TEST_F(StatusHelpers, NegativeLinesNoTableAndShutDown) {
  TagMonitor& monitor = Install();
  EXPECT_EQ(SetLineStatus(-1, "运行"), -1);
  EXPECT_EQ(SetLineScript(-1, "a.nvs"), -1);
  EXPECT_EQ(SetLineInfo(-1, 0, "x"), -1);
  EXPECT_EQ(SetLineUserColors(-1, 1, 2), -1);
  EXPECT_EQ(ShowLineKeys(-1, "1"), -1);
  EXPECT_EQ(SetLineScript(9, "a.nvs"), 0);  // beyond the last line: ignored

  isCloseing = true;
  EXPECT_EQ(SetLineScript(0, "closing.nvs"), 0);
  ShowRunLine(0, "x;", 1);
  // The line number is checked before the shutdown flag, so this is -1 even while closing.
  EXPECT_EQ(SetLineStatus(-1, "运行"), -1);
  isCloseing = false;
  // Still empty after the flag is cleared: calls made while closing are dropped, not kept for
  // later.
  EXPECT_EQ(monitor.GetText(0, kColScript), "");
  EXPECT_EQ(monitor.GetText(0, kColRunInfo), "");

  EXPECT_EQ(SetLineScript(0, "main.nvs"), 0);
  EXPECT_EQ(monitor.GetText(0, kColScript), "main.nvs");

  // Only the global pointer is cleared; the fixture still owns the table, so monitor stays valid
  // for the check at the end.
  pMonitor = nullptr;
  EXPECT_EQ(SetLineStatus(0, "运行"), 0);
  EXPECT_EQ(ShowLineKeys(0, "1"), 0);
  ShowRunLine(0, "x;", 1);
  EXPECT_EQ(monitor.GetStatusCode(0), kStatusLoading);
}

}  // namespace
}  // namespace vz
