#include "app/window/LineGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include "app/Closing.h"
#include "app/TagMonitor.h"

namespace vz {

namespace {

// The designed widths of the eight columns of a line, in pixels.
constexpr int kDesignedWidths[kColumnsPerLine] = {124, 108, 56, 76, 204, 83, 57, 62};
constexpr int kRowHeight = 16;

QColor ToQColor(TagRgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

TagLineGrid::TagLineGrid(QWidget* parent) : QTableWidget(parent) {
  setObjectName("LineGrid");
  setItemDelegate(new TagLineGridDelegate(this));
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  verticalHeader()->setMinimumSectionSize(kRowHeight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Many groups side by side use columns only a few pixels wide.
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setHighlightSections(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  SetColumnCount(kColumnsPerLine);
  for (int c = 0; c < kColumnsPerLine; ++c) setColumnWidth(c, kDesignedWidths[c]);
}

int TagLineGrid::SelectedLine() const {
  if (!monitor_ || currentRow() < 0 || currentColumn() < 0) return -1;
  int line = monitor_->LineOfCell(currentRow() + 1, currentColumn());
  return line < monitor_->LineCount() ? line : -1;
}

int TagLineGrid::FirstVisibleRow() const { return std::max(rowAt(0), 0) + 1; }
int TagLineGrid::FirstVisibleCol() const { return std::max(columnAt(0), 0); }

int TagLineGrid::VisibleRowCount() const {
  int first = std::max(rowAt(0), 0);
  int last = rowAt(viewport()->height() - 1);
  if (last < 0) last = rowCount() - 1;
  return std::max(last - first + 1, 0);
}

int TagLineGrid::VisibleColCount() const {
  int first = std::max(columnAt(0), 0);
  int last = columnAt(viewport()->width() - 1);
  if (last < 0) last = columnCount() - 1;
  return std::max(last - first + 1, 0);
}

void TagLineGrid::SetRowCount(int rows) {
  setRowCount(std::max(rows - 1, 0));
  FillCells();
}

void TagLineGrid::SetColumnCount(int cols) {
  int old = columnCount();
  setColumnCount(cols);
  for (int c = old; c < cols; ++c) setColumnWidth(c, kDesignedWidths[c % kColumnsPerLine]);
  FillCells();
}

// Every cell gets its item once, so a tick only changes texts and the
// operator can type into a Keys cell that never showed anything.
void TagLineGrid::FillCells() {
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      if (item(r, c)) continue;
      auto* cell = new QTableWidgetItem(QString(""));
      // Only the Keys cells are read back, so only they take typing.
      if (TagMonitor::ColumnOfCell(c) != kColKeys) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
      setItem(r, c, cell);
    }
  }
}

int TagLineGrid::GetColumnWidth(int col) const { return columnWidth(col); }
void TagLineGrid::SetColumnWidth(int col, int width) { setColumnWidth(col, width); }

void TagLineGrid::SetCell(int row, int col, const std::string& text) {
  QString t = QString::fromStdString(text);
  if (row == 0) {
    setHorizontalHeaderItem(col, new QTableWidgetItem(t));
    return;
  }
  QTableWidgetItem* cell = item(row - 1, col);
  if (cell && cell->text() != t) cell->setText(t);
}

// The copy pauses between bursts of cells so that a thread drawing the
// window is not held for long. Here the window thread itself copies (about
// 3 ms for 480 changing lines), and a sleep would freeze the window instead,
// so the grid does not pause.
void TagLineGrid::Pause(int) {}

std::string TagLineGrid::CellText(int row, int col) const {
  const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
  return cell ? cell->text().toStdString() : std::string();
}

void TagLineGrid::KeysEdited(int tableRow, int col, const QString& before, const QString& after) {
  if (!monitor_ || !keysTyped_) return;
  int line = monitor_->LineOfCell(tableRow + 1, col);
  if (line >= monitor_->LineCount()) return;
  // Typing after what was shown adds keys; any other change replaces them.
  if (after.startsWith(before)) {
    QString added = after.mid(before.size());
    if (!added.isEmpty()) keysTyped_(line, added.toStdString(), false);
  } else {
    keysTyped_(line, after.toStdString(), true);
  }
}

void TagLineGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  TagMonitor* monitor = grid_->Monitor();
  if (!monitor || isCloseing.load()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  int line = monitor->LineOfCell(index.row() + 1, index.column());
  TagCellColors colors = monitor->GetCellColors(line, TagMonitor::ColumnOfCell(index.column()) >= kColFirstUser);
  QRect r = option.rect;
  painter->fillRect(r, ToQColor(colors.background));
  if (option.state & QStyle::State_Selected) {
    painter->setPen(QPen(option.palette.highlight().color(), 1, Qt::DotLine));
    painter->drawRect(r.adjusted(0, 0, -1, -1));
  }
  painter->setPen(ToQColor(colors.font));
  painter->setFont(option.font);
  QRect text = r.adjusted(2, 2, -1, 0);
  painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
}

void TagLineGridDelegate::setEditorData(QWidget*, const QModelIndex&) const {
  // The editor starts with the cell's text and keeps what the operator types
  // even when a tick changes the cell meanwhile.
}

QWidget* TagLineGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  (void)option;
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  editor->setText(index.data().toString());
  // What the cell showed when typing began: keys added after it are new keys.
  editor->setProperty("vzBefore", index.data().toString());
  return editor;
}

void TagLineGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* edit = qobject_cast<QLineEdit*>(editor);
  if (!edit) return;
  QString before = editor->property("vzBefore").toString();
  grid_->KeysEdited(index.row(), index.column(), before, edit->text());
  model->setData(index, edit->text());
}

}  // namespace vz
