// A status grid made of a plain array of cells, for the status table's
// tests. Records each cell write and each pause instead of sleeping.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "app/GridView.h"

namespace vz::test {

class FakeGrid : public TagGridView {
 public:
  int firstRow = 1, firstCol = 0, visibleRows = 1000, visibleCols = 1000;
  std::vector<std::vector<std::string>> cells;
  std::vector<int> widths;
  std::vector<std::pair<int, int>> writes;  // (row, col) of each SetCell
  std::vector<int> pauses;                  // milliseconds of each pause

  int FirstVisibleRow() const override { return firstRow; }
  int FirstVisibleCol() const override { return firstCol; }
  int VisibleRowCount() const override { return visibleRows; }
  int VisibleColCount() const override { return visibleCols; }

  void SetRowCount(int rows) override { cells.resize(rows, Row()); }
  void SetColumnCount(int cols) override {
    widths.resize(cols, 64);
    for (auto& row : cells) row.resize(cols);
  }
  int GetColumnWidth(int col) const override { return widths.at(col); }
  void SetColumnWidth(int col, int width) override { widths.at(col) = width; }

  void SetCell(int row, int col, const std::string& text) override {
    cells.at(row).at(col) = text;
    writes.emplace_back(row, col);
  }
  void Pause(int ms) override { pauses.push_back(ms); }

  int RowCount() const { return static_cast<int>(cells.size()); }
  int ColumnCount() const { return static_cast<int>(widths.size()); }

 private:
  std::vector<std::string> Row() const { return std::vector<std::string>(widths.size()); }
};

}  // namespace vz::test
