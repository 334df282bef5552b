/*
 * Tests the status table on its own, with FakeGrid standing in for the window's grid. A table
 * places its lines side by side in groups of eight columns, below a heading row. A text write
 * marks its cell as changed, and RefreshGrid copies marked cells that are in view and clears their
 * marks. LayoutGrid has to come before RefreshGrid, as it sets the grid's size and headings.
 * Columns 0 to 4 take the status colours, columns 5 to 7 the user colours.
 */
#include "app/TagMonitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "FakeGrid.h"

namespace vz {
namespace {

using test::FakeGrid;

TagMonitorSettings Groups(int groups, bool english = false) {
  TagMonitorSettings settings;
  settings.colGroups = groups;
  settings.english = english;
  return settings;
}

// Marks every cell of every line changed with a text naming it.
void FillAll(TagMonitor& monitor) {
  // Each text is unique within the table, so a cell copied to the wrong place shows up in a
  // comparison.
  for (int line = 0; line < monitor.LineCount(); ++line) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      monitor.SetText(line, col, std::to_string(line) + "/" + std::to_string(col));
    }
  }
}

TEST(TagMonitorLayout, TenLinesInThreeGroups) {
  TagMonitor monitor(10, Groups(3));
  FakeGrid grid;
  grid.SetColumnCount(8);
  // Eight different widths, so that the check below can see the first group's widths repeated in
  // the others.
  for (int col = 0; col < 8; ++col) grid.SetColumnWidth(col, 100 + col);
  monitor.LayoutGrid(grid);

  EXPECT_EQ(monitor.Groups(), 3);
  EXPECT_EQ(grid.ColumnCount(), 24);
  EXPECT_EQ(grid.RowCount(), 5);
  for (int col = 0; col < 24; ++col) EXPECT_EQ(grid.GetColumnWidth(col), 100 + col % 8) << col;

  EXPECT_EQ(monitor.GridRowOf(9), 4);
  for (int col = 0; col < 8; ++col) {
    EXPECT_EQ(monitor.GridColOf(9, col), col);
    EXPECT_EQ(monitor.LineOfCell(4, col), 9);
  }
  // The other two groups of row 4 have no line: empty, black on white.
  for (int gridCol = 8; gridCol < 24; ++gridCol) {
    const int line = monitor.LineOfCell(4, gridCol);
    EXPECT_GE(line, 10);
    EXPECT_EQ(monitor.GetText(line, TagMonitor::ColumnOfCell(gridCol)), "");
    const TagCellColors colors = monitor.GetCellColors(line, gridCol % 8 >= 5);
    EXPECT_EQ(colors.font, kPalette[kBlack]);
    EXPECT_EQ(colors.background, kPalette[kWhite]);
  }
  // Every line's cells map back to the line and column.
  for (int line = 0; line < 10; ++line) {
    for (int col = 0; col < 8; ++col) {
      const int gridCol = monitor.GridColOf(line, col);
      EXPECT_EQ(monitor.LineOfCell(monitor.GridRowOf(line), gridCol), line);
      EXPECT_EQ(TagMonitor::ColumnOfCell(gridCol), col);
    }
  }
}

// The first five headings follow the language. The three user headings are the same in both unless
// titles replaces them.
TEST(TagMonitorLayout, HeadingsInEachGroupAndLanguage) {
  struct Case {
    bool english;
    std::vector<std::string> headings;
  };
  const std::vector<Case> cases = {
      {false, {"线路", "脚本文件", "状态", "当前按键", "运行信息", "用户消息1", "用户消息2", "用户消息3"}},
      {true, {"Line", "Script File", "Status", "Keys", "Run Info", "用户消息1", "用户消息2", "用户消息3"}},
  };
  for (const Case& c : cases) {
    TagMonitor monitor(3, Groups(2, c.english));
    FakeGrid grid;
    monitor.LayoutGrid(grid);
    ASSERT_EQ(grid.ColumnCount(), 16);
    EXPECT_EQ(grid.RowCount(), 3);
    for (int col = 0; col < 16; ++col) EXPECT_EQ(grid.cells[0][col], c.headings[col % 8]) << col;
  }
  // titles[1] is left unset, so the middle user column must keep its default heading between two
  // replaced ones.
  TagMonitorSettings titled;
  titled.titles[0] = "Caller";
  titled.titles[2] = "Queue";
  TagMonitor monitor(1, titled);
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  EXPECT_EQ(grid.cells[0][5], "Caller");
  EXPECT_EQ(grid.cells[0][6], "用户消息2");
  EXPECT_EQ(grid.cells[0][7], "Queue");
}

TEST(TagMonitorLayout, NoLinesStillHasARowAndTheHeadingRow) {
  TagMonitor monitor(0);
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  EXPECT_EQ(grid.RowCount(), 1);
  monitor.SetText(0, 1, "x");  // the one row exists
  EXPECT_EQ(monitor.GetText(0, 1), "x");
  monitor.RefreshGrid(grid);
  EXPECT_EQ(grid.writes.size(), 8u);  // only the headings
}

TEST(TagMonitorRow, StartValuesAndOutOfRange) {
  TagMonitor monitor(2);
  const TagLineRec rec = monitor.GetRow(1);
  EXPECT_EQ(rec.statusCode, kStatusLoading);
  EXPECT_EQ(monitor.GetCellColorIndexes(1, false).font, kBlack);
  EXPECT_EQ(monitor.GetCellColorIndexes(1, true).background, kWhite);
  EXPECT_EQ(monitor.GetKeyDisplayMode(1), 1);

  for (int line : {-1, 2, 1000}) {
    monitor.SetText(line, 0, "x");
    monitor.SetStatusCode(line, 0);
    monitor.SetConnected(line, true);
    EXPECT_EQ(monitor.GetText(line, 0), "");
    EXPECT_EQ(monitor.GetStatusCode(line), -1);
    EXPECT_FALSE(monitor.IsConnected(line));
    EXPECT_EQ(monitor.GetBlocked(line), 0);
  }
  for (int col : {-1, 8}) {
    monitor.SetText(0, col, "x");
    EXPECT_EQ(monitor.GetText(0, col), "");
  }
  // The writes to columns -1 and 8 must not have marked a neighbouring cell either.
  EXPECT_FALSE(monitor.GetRow(0).changed[0]);
}

// Colours are worked out from the flags only while the code is Running, and blocked wins over
// connected. A row that is neither goes back to black on white.
TEST(TagMonitorRow, RunningRowColoursFollowBlockedAndConnected) {
  struct Case {
    int statusCode, blocked;
    bool connected;
    int col;
    int font, background;
  };
  const std::vector<Case> cases = {
      {kStatusRunning, 1, false, 4, kYellow, kRed},
      {kStatusRunning, 1, true, 0, kYellow, kRed},
      {kStatusRunning, 0, true, 2, kBlue, kYellow},
      {kStatusRunning, -1, true, 3, kBlue, kYellow},   // only 1 means blocked
      {kStatusRunning, 0, false, 1, kBlack, kWhite},
      {kStatusRunning, 1, false, 5, kRose, kRose},     // user column: unchanged
      {kStatusLoading, 1, true, 4, kRose, kRose},      // not Running: unchanged
  };
  for (const Case& c : cases) {
    TagMonitor monitor(1);
    // Rose is what none of the rules produces, so finding it later proves that the colours were
    // not recalculated.
    monitor.SetStatusColors(0, kRose, kRose);
    monitor.SetStatusCode(0, c.statusCode);
    monitor.SetBlocked(0, c.blocked);
    monitor.SetConnected(0, c.connected);
    // This write triggers the recolouring, and only in a status column. The case with column 5
    // keeps rose, which shows that the setters above do not recolour by themselves.
    monitor.SetText(0, c.col, "text");
    const TagCellColorIndexes colors = monitor.GetCellColorIndexes(0, false);
    EXPECT_EQ(colors.font, c.font) << c.col << " blocked " << c.blocked;
    EXPECT_EQ(colors.background, c.background) << c.col << " blocked " << c.blocked;
  }
}

TEST(TagMonitorRow, RenewStatusColumnsMarksThemAndRecolours) {
  TagMonitor monitor(1);
  monitor.SetStatusCode(0, kStatusRunning);
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  // The refresh clears the marks left so far, so those found below come from RenewStatusColumns
  // alone.
  monitor.RefreshGrid(grid);
  monitor.SetConnected(0, true);
  monitor.RenewStatusColumns(0);
  const TagLineRec rec = monitor.GetRow(0);
  EXPECT_EQ(rec.statusFont, kBlue);
  EXPECT_EQ(rec.statusBackground, kYellow);
  // The user columns keep their state: a change of status colours does not concern them.
  for (int col = 0; col < 8; ++col) EXPECT_EQ(rec.changed[col], col < 5) << col;
}

// An index is cut to its low byte, read as signed, and stored only if it falls within 0 to 15. So
// 0x10F becomes 15, while 200 becomes -56 and is dropped.
TEST(TagMonitorRow, ColourIndexesOutsideThePaletteAreNotStored) {
  struct Case {
    int font, background;
    int storedFont, storedBackground;
  };
  const std::vector<Case> user = {
      {4, 14, 4, 14},
      {16, 1, 4, 1},        // font 16 keeps the old font, background still set
      {-1, 200, 4, 1},      // 200 is -56 as a signed byte
      {0x10F, 0x203, 15, 3},  // only the low byte counts
      {0x1FF, 7, 15, 7},    // low byte 0xFF is -1
  };
  // One table serves all the cases, so a rejected index must show the value stored by the case
  // before it.
  TagMonitor monitor(1);
  for (const Case& c : user) {
    monitor.SetUserColors(0, c.font, c.background);
    const TagCellColorIndexes colors = monitor.GetCellColorIndexes(0, true);
    EXPECT_EQ(colors.font, c.storedFont) << c.font;
    EXPECT_EQ(colors.background, c.storedBackground) << c.background;
  }
  EXPECT_FALSE(monitor.GetRow(0).changed[5]);  // nothing marked until the next text

  // Status colours are taken as a pair, unlike user colours: one bad index rejects both. Neither
  // the background 2 nor the font 3 is stored here.
  monitor.SetStatusColors(0, 16, 2);
  monitor.SetStatusColors(0, 3, -1);
  EXPECT_EQ(monitor.GetCellColorIndexes(0, false).font, kBlack);
  EXPECT_EQ(monitor.GetCellColorIndexes(0, false).background, kWhite);
  const TagCellColors red = {kPalette[4], kPalette[14]};
  monitor.SetUserColors(0, 4, 14);
  EXPECT_EQ(monitor.GetCellColors(0, true).font, red.font);
  EXPECT_EQ(monitor.GetCellColors(0, true).background, (TagRgb{255, 255, 0}));
}

// TakeKeys removes at most the given number of keys from the front and returns what it removed.
// From "123#", taking 3 gives "123", and taking 5 then gives only the "#" that is left.
TEST(TagMonitorKeys, EditAndTake) {
  TagMonitor monitor(2);
  monitor.AppendKeys(1, "12");
  monitor.AppendKeys(1, "3#");
  EXPECT_EQ(monitor.GetKeys(1), "123#");
  EXPECT_EQ(monitor.KeysLength(1), 4);
  EXPECT_EQ(monitor.TakeKeys(1, 0), "");
  EXPECT_EQ(monitor.TakeKeys(1, 3), "123");
  EXPECT_EQ(monitor.TakeKeys(1, 5), "#");
  EXPECT_EQ(monitor.KeysLength(1), 0);

  FakeGrid grid;
  monitor.LayoutGrid(grid);
  // Clears the marks of the edits above; otherwise the check after the next TakeKeys could not
  // tell who set them.
  monitor.RefreshGrid(grid);
  EXPECT_EQ(monitor.TakeKeys(1, 5), "");
  EXPECT_FALSE(monitor.GetRow(1).changed[kColKeys]);  // polling an empty cell changes nothing

  monitor.SetKeys(1, "99");
  EXPECT_EQ(monitor.GetText(1, kColKeys), "99");
  monitor.ClearKeys(1);
  EXPECT_EQ(monitor.GetKeys(1), "");
  // Clearing marks the cell as well, so the grid will drop the old keys at the next refresh.
  EXPECT_TRUE(monitor.GetRow(1).changed[kColKeys]);
  EXPECT_EQ(monitor.GetKeys(0), "");  // other lines untouched
}

// Records every cell-changed notice.
struct Recorder : TagCellListener {
  struct Notice {
    int line, col, font, background;
    // Lets whole lists of notices be compared, order included.
    bool operator==(const Notice&) const = default;
  };
  std::vector<Notice> notices;
  void CellChanged(int line, int col, int font, int background) override {
    notices.push_back({line, col, font, background});
  }
};

// A notice carries the colours in force after the change. Setting user colours sends none by
// itself; they travel with the next text in a user column.
TEST(TagMonitorListener, TextsAndStatusColoursAreAnnounced) {
  TagMonitor monitor(2);
  Recorder recorder;
  monitor.SetText(0, 1, "before any receiver");
  monitor.SetCellListener(&recorder);
  monitor.SetUserColors(1, 4, 14);
  monitor.SetText(1, 6, "user");
  monitor.SetText(1, 2, "status");
  monitor.SetStatusColors(1, kYellow, kRed);
  monitor.AppendKeys(1, "5");
  monitor.SetCellListener(nullptr);
  monitor.SetText(1, 0, "after");

  // The user text comes with 4 on 14 and the status text with the initial 0 on 15. SetStatusColors
  // then announces all five status columns, and the appended key reports column 3 in the new
  // colours. Texts written without a receiver are not sent later.
  const std::vector<Recorder::Notice> expected = {
      {1, 6, 4, 14}, {1, 2, 0, 15},
      {1, 0, 14, 4}, {1, 1, 14, 4}, {1, 2, 14, 4}, {1, 3, 14, 4}, {1, 4, 14, 4},
      {1, 3, 14, 4},
  };
  EXPECT_EQ(recorder.notices, expected);
}

TEST(TagMonitorRefresh, WritesOnlyChangedCellsInView) {
  TagMonitor monitor(10, Groups(3));
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  // Drops the heading writes made by LayoutGrid, leaving only those of RefreshGrid to compare.
  grid.writes.clear();

  monitor.SetText(0, 0, "0 : Line0");
  monitor.SetText(4, 6, "info");
  monitor.RefreshGrid(grid);
  const std::vector<std::pair<int, int>> first = {{1, 0}, {2, 14}};
  EXPECT_EQ(grid.writes, first);
  EXPECT_EQ(grid.cells[1][0], "0 : Line0");
  EXPECT_EQ(grid.cells[2][14], "info");

  grid.writes.clear();
  monitor.RefreshGrid(grid);
  // The first refresh cleared both marks, so without a new text there is nothing to write.
  EXPECT_TRUE(grid.writes.empty());

  monitor.SetText(4, 6, "info 2");
  monitor.RefreshGrid(grid);
  EXPECT_EQ(grid.cells[2][14], "info 2");
}

// Clearing the mark of a cell that was not written would lose its text for good: nothing would
// write it when the user scrolls there.
TEST(TagMonitorRefresh, ScrolledOutCellsKeepTheirMarkUntilInView) {
  TagMonitor monitor(10, Groups(3));
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  // Rows 2 to 3 (both ends included) and grid columns 8 to 12 in view.
  grid.firstRow = 2;
  // The last row in view is firstRow + visibleRows, so a count of 1 covers two rows; columns work
  // the same way.
  grid.visibleRows = 1;
  grid.firstCol = 8;
  grid.visibleCols = 4;
  monitor.SetText(0, 2, "row 1");      // row 1: above the view
  monitor.SetText(4, 3, "in view");    // row 2, column 11
  monitor.SetText(7, 4, "edge");       // row 3, column 12: last visible
  monitor.SetText(7, 5, "right");      // row 3, column 13: right of the view
  monitor.SetText(9, 1, "below");      // row 4: below the view
  monitor.RefreshGrid(grid);
  EXPECT_EQ(grid.cells[2][11], "in view");
  EXPECT_EQ(grid.cells[3][12], "edge");
  EXPECT_EQ(grid.cells[1][2], "");
  EXPECT_EQ(grid.cells[3][13], "");
  EXPECT_EQ(grid.cells[4][1], "");

  grid.firstRow = 1;
  grid.firstCol = 0;
  grid.visibleRows = 10;
  grid.visibleCols = 30;
  grid.writes.clear();
  monitor.RefreshGrid(grid);
  // Just the three cells that were out of view, in line order. The two written before are not
  // repeated.
  const std::vector<std::pair<int, int>> late = {{1, 2}, {3, 13}, {4, 1}};
  EXPECT_EQ(grid.writes, late);
  EXPECT_EQ(grid.cells[1][2], "row 1");
  EXPECT_EQ(grid.cells[3][13], "right");
  EXPECT_EQ(grid.cells[4][1], "below");
}

TEST(TagMonitorRefresh, PausesAfterMoreThanTwentyCells) {
  struct Case {
    int lines;
    int colsChanged;  // per line
    size_t pauses;
  };
  const std::vector<Case> cases = {
      {2, 8, 0},   // 16 cells
      {5, 4, 0},   // 20 cells: not more than 20
      {3, 7, 1},   // 21 cells, paused after the third line
      {10, 8, 3},  // 24 + 24 + 24 + 8
      {11, 2, 1},  // 22 cells, counted across lines
  };
  for (const Case& c : cases) {
    TagMonitor monitor(c.lines);
    FakeGrid grid;
    monitor.LayoutGrid(grid);
    for (int line = 0; line < c.lines; ++line) {
      for (int col = 0; col < c.colsChanged; ++col) monitor.SetText(line, col, "x");
    }
    monitor.RefreshGrid(grid);
    EXPECT_EQ(grid.pauses.size(), c.pauses) << c.lines << "x" << c.colsChanged;
    for (int ms : grid.pauses) EXPECT_EQ(ms, 60);
  }
}

// Goes through all 80 cells with GridRowOf and GridColOf, so the place RefreshGrid writes to must
// agree with the mapping that the layout test checks. It relies on FakeGrid's starting view
// covering the whole table.
TEST(TagMonitorRefresh, EveryFilledCellReachesTheGrid) {
  TagMonitor monitor(10, Groups(3));
  FakeGrid grid;
  monitor.LayoutGrid(grid);
  FillAll(monitor);
  monitor.RefreshGrid(grid);
  for (int line = 0; line < 10; ++line) {
    for (int col = 0; col < 8; ++col) {
      EXPECT_EQ(grid.cells[monitor.GridRowOf(line)][monitor.GridColOf(line, col)],
                std::to_string(line) + "/" + std::to_string(col));
    }
  }
}

}  // namespace
}  // namespace vz
