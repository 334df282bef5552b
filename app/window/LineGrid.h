// LineGrid: the status grid of the main window. The status table
// (TagMonitor) lays it out and copies changed cells into it through
// TagGridView; a delegate paints each cell in the table's colours and lets
// the operator type into the "Keys" cells, which feed virtual lines.
//
// The grid's heading row (grid row 0) is the table widget's horizontal
// header, so it stays fixed while the lines scroll; grid row r > 0 is table
// row r - 1. Window thread only.
#pragma once
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <functional>
#include <string_view>

#include "app/GridView.h"

namespace vz {

class TagMonitor;

class TagLineGrid : public QTableWidget, public TagGridView {
  Q_OBJECT
 public:
  // Receives keys the operator typed into a line's Keys cell: the new keys
  // to append, or (when the operator changed what was there) the whole text.
  using KeysTyped = std::function<void(int line, std::string_view keys, bool replace)>;

  explicit TagLineGrid(QWidget* parent = nullptr);

  // The table whose colours are painted; nullptr paints the grid's own.
  void SetMonitor(TagMonitor* monitor) { monitor_ = monitor; }
  TagMonitor* Monitor() const { return monitor_; }
  void SetKeysTyped(KeysTyped f) { keysTyped_ = std::move(f); }
  // The line under the selection, -1 when none.
  int SelectedLine() const;

  // ---- TagGridView ----
  int FirstVisibleRow() const override;
  int FirstVisibleCol() const override;
  int VisibleRowCount() const override;
  int VisibleColCount() const override;
  void SetRowCount(int rows) override;
  void SetColumnCount(int cols) override;
  int GetColumnWidth(int col) const override;
  void SetColumnWidth(int col, int width) override;
  void SetCell(int row, int col, const std::string& text) override;
  void Pause(int ms) override;

  // The text of a grid cell (row 0: the heading).
  std::string CellText(int row, int col) const;

 private:
  friend class TagLineGridDelegate;
  void FillCells();
  void KeysEdited(int tableRow, int col, const QString& before, const QString& after);

  TagMonitor* monitor_ = nullptr;
  KeysTyped keysTyped_;
};

// Paints cells in the status table's colours; edits only the Keys cells.
class TagLineGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TagLineGridDelegate(TagLineGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  TagLineGrid* grid_;
};

}  // namespace vz
