/*
 * Keeps the status table: a row per line with texts, colours, flags and change marks, each row
 * under its own lock. Text edits go through EditText, which changes the cell, renews the colours
 * of a running line, marks the cell and then tells the cell listener outside the lock. The grid is
 * fed separately: LayoutGrid sets its shape and headings, and RefreshGrid later copies the marked
 * cells in view and clears their marks. Line numbers outside the table are ignored by the setters
 * and answered with fallback values by the getters.
 */
#include "app/TagMonitor.h"

#include <algorithm>
#include <utility>

namespace vz {

// The position is the colour index that rows store and listeners receive, so reordering the
// entries would recolour the table.
const std::array<TagRgb, kPaletteSize> kPalette = {{
    {0, 0, 0},        // black
    {0, 0, 255},      // blue
    {0, 128, 0},      // green
    {0, 255, 255},    // cyan
    {255, 0, 0},      // red
    {255, 0, 255},    // magenta
    {128, 128, 0},    // olive
    {192, 192, 192},  // silver
    {128, 128, 128},  // grey
    {166, 202, 240},  // sky blue
    {0, 255, 64},     // bright green
    {128, 255, 255},  // light cyan
    {255, 0, 0},      // red
    {255, 0, 128},    // rose
    {255, 255, 0},    // yellow
    {255, 255, 255},  // white
}};

namespace {

// Each entry holds the Chinese and English text, the status code, and the font and background
// indexes. Blocked shares the code of Running, so RenewRunningColors governs both.
constexpr std::array<TagStatusWord, 6> kStatusWords = {{
    {"已停止", "End", kStatusEnd, kBlack, kRose},
    {"加载...", "Loading...", kStatusLoading, kBlack, kBrightGreen},
    {"初始化失败", "InitErr", kStatusInitErr, kYellow, kRed},
    {"未配置", "Unset", kStatusUnset, kBlack, kLightCyan},
    {"运行", "Running", kStatusRunning, kBlack, kWhite},
    {"堵塞", "Blocked", kStatusRunning, kYellow, kRed},
}};

// Kept out of the table because it is matched as a prefix, with the talk time following it.
constexpr std::string_view kConnected = "连通";

constexpr std::array<std::string_view, 5> kHeadingsChinese = {
    "线路", "脚本文件", "状态", "当前按键", "运行信息"};
constexpr std::array<std::string_view, 5> kHeadingsEnglish = {
    "Line", "Script File", "Status", "Keys", "Run Info"};

// A burst of grid writes is broken up after this many cells by a pause.
constexpr int kCellsBeforePause = 20;
// RefreshGrid sleeps this long between bursts, holding no row lock.
constexpr int kPauseMs = 60;

bool IsColorIndex(int index) { return index >= 0 && index < kPaletteSize; }

bool IsStatusColumn(int col) { return col < kColFirstUser; }

// Status colours of a Running row follow the timer's view of the line.
void RenewRunningColors(TagLineRec& rec) {
  // Other states keep the colours that SetStatusColors gave them; on a running row those last
  // until the next edit of a status column.
  if (rec.statusCode != kStatusRunning) return;
  // Blocked is tested first, so a line that is both blocked and connected shows yellow on red.
  if (rec.blocked == 1) {
    rec.statusFont = kYellow;
    rec.statusBackground = kRed;
  } else if (rec.connected) {
    rec.statusFont = kBlue;
    rec.statusBackground = kYellow;
  } else {
    rec.statusFont = kBlack;
    rec.statusBackground = kWhite;
  }
}

TagCellColorIndexes ColorsOf(const TagLineRec& rec, bool userColumn) {
  if (userColumn) return {rec.userFont, rec.userBackground};
  return {rec.statusFont, rec.statusBackground};
}

}  // namespace

// Matches the whole text in either language, so an already translated status is found too. The
// result points into a static table and stays valid.
const TagStatusWord* FindStatusWord(std::string_view text) {
  for (const TagStatusWord& word : kStatusWords) {
    if (text == word.chinese || text == word.english) return &word;
  }
  return nullptr;
}

// With talkTime, the connected word followed by " 00:12" becomes "Conn 00:12", otherwise just
// "Conn". A text that is no status word comes back unchanged.
std::string TranslateStatus(std::string_view text, bool talkTime) {
  if (text.starts_with(kConnected)) {
    std::string shown = "Conn";
    if (talkTime) shown += text.substr(kConnected.size());
    return shown;
  }
  const TagStatusWord* word = FindStatusWord(text);
  return std::string(word ? word->english : text);
}

// The mutex makes a row impossible to move, so the rows live in an array whose size is fixed at
// construction.
struct TagMonitor::Row {
  mutable std::mutex lock;
  TagLineRec rec;
};

// A negative count becomes 0, and at least one row is allocated even then. The initialisers build
// on each other, so the class must declare lines_ before rowCount_ and rowCount_ before rows_.
TagMonitor::TagMonitor(int lines, TagMonitorSettings settings)
    : lines_(std::max(lines, 0)),
      settings_(std::move(settings)),
      rowCount_(std::max(lines_, 1)),
      rows_(std::make_unique<Row[]>(rowCount_)) {}

// Defined here because destroying the array needs the complete Row type, which the header only
// declares.
TagMonitor::~TagMonitor() = default;

// The bound is rowCount_, not lines_, so with no lines row 0 can still be read and written. The
// caller must take the row's lock before using rec.
TagMonitor::Row* TagMonitor::RowAt(int line) const {
  if (line < 0 || line >= rowCount_) return nullptr;
  return &rows_[line];
}

// Called with no row lock held, so a listener may read the table from CellChanged without
// deadlock.
void TagMonitor::Notify(int line, int col, TagCellColorIndexes colors) const {
  if (TagCellListener* listener = cellListener_.load(std::memory_order_acquire)) {
    listener->CellChanged(line, col, colors.font, colors.background);
  }
}

// Runs edit(text) on one column under the row's lock; when it returns true
// the column counts as set: Running colours are renewed for a status
// column, the column is marked for the grid and the listener is told.
template <typename Edit>
void TagMonitor::EditText(int line, int col, Edit edit) {
  Row* row = RowAt(line);
  if (!row || col < 0 || col >= kColumnsPerLine) return;
  TagCellColorIndexes colors;
  {
    std::lock_guard guard(row->lock);
    TagLineRec& rec = row->rec;
    // A refused edit leaves the mark, the colours and the listener untouched.
    if (!edit(rec.texts[col])) return;
    if (IsStatusColumn(col)) RenewRunningColors(rec);
    rec.changed[col] = true;
    // Copied while the lock is held, because another thread may recolour the row before Notify
    // runs.
    colors = ColorsOf(rec, !IsStatusColumn(col));
  }
  Notify(line, col, colors);
}

void TagMonitor::SetText(int line, int col, std::string_view text) {
  // assign() reuses the string's buffer, so rewriting a text of the same
  // length (the statement shown before every statement) never allocates.
  EditText(line, col, [text](std::string& cell) {
    cell.assign(text);
    return true;
  });
}

std::string TagMonitor::GetText(int line, int col) const {
  Row* row = RowAt(line);
  if (!row || col < 0 || col >= kColumnsPerLine) return {};
  std::lock_guard guard(row->lock);
  return row->rec.texts[col];
}

void TagMonitor::SetStatusCode(int line, int code) {
  if (Row* row = RowAt(line)) {
    std::lock_guard guard(row->lock);
    // Stores the code alone; colours follow with SetStatusColors or the next edit of a status
    // column.
    row->rec.statusCode = static_cast<uint8_t>(code);
  }
}

int TagMonitor::GetStatusCode(int line) const {
  Row* row = RowAt(line);
  if (!row) return -1;
  std::lock_guard guard(row->lock);
  return row->rec.statusCode;
}

void TagMonitor::SetStatusColors(int line, int font, int background) {
  Row* row = RowAt(line);
  // An index beyond the palette would make every reader of the colours
  // look outside it; such a call changes nothing.
  if (!row || !IsColorIndex(font) || !IsColorIndex(background)) return;
  {
    std::lock_guard guard(row->lock);
    TagLineRec& rec = row->rec;
    rec.statusFont = static_cast<uint8_t>(font);
    rec.statusBackground = static_cast<uint8_t>(background);
    // The status columns share one pair of colours, so all of them are marked although no text has
    // changed.
    std::fill_n(rec.changed.begin(), kColFirstUser, true);
  }
  for (int col = 0; col < kColFirstUser; ++col) Notify(line, col, {font, background});
}

// Takes the low byte of each value as a signed number and keeps the current colour when the result
// is no palette index: (255, 4) becomes -1 and 4, so only the background changes. No cell is
// marked and no listener is told; the new colours go out with the next edit of a user column.
void TagMonitor::SetUserColors(int line, int font, int background) {
  Row* row = RowAt(line);
  if (!row) return;
  const int fontByte = static_cast<int8_t>(font & 0xff);
  const int backgroundByte = static_cast<int8_t>(background & 0xff);
  std::lock_guard guard(row->lock);
  if (IsColorIndex(fontByte)) row->rec.userFont = static_cast<uint8_t>(fontByte);
  if (IsColorIndex(backgroundByte)) {
    row->rec.userBackground = static_cast<uint8_t>(backgroundByte);
  }
}

bool TagMonitor::IsConnected(int line) const {
  Row* row = RowAt(line);
  if (!row) return false;
  std::lock_guard guard(row->lock);
  return row->rec.connected;
}

void TagMonitor::SetConnected(int line, bool connected) {
  if (Row* row = RowAt(line)) {
    std::lock_guard guard(row->lock);
    // Only the flag changes here; RenewStatusColumns brings the colours into line with it.
    row->rec.connected = connected;
  }
}

int TagMonitor::GetBlocked(int line) const {
  Row* row = RowAt(line);
  if (!row) return 0;
  std::lock_guard guard(row->lock);
  return row->rec.blocked;
}

void TagMonitor::SetBlocked(int line, int blocked) {
  if (Row* row = RowAt(line)) {
    std::lock_guard guard(row->lock);
    // As with the connected flag, the colours wait for the next edit or renewal of a status
    // column.
    row->rec.blocked = blocked;
  }
}

// Uses edits that leave the text alone but report success, so EditText recolours a running line,
// marks the cells and tells the listener.
void TagMonitor::RenewStatusColumns(int line) {
  for (int col = 0; col < kColFirstUser; ++col) {
    EditText(line, col, [](std::string&) { return true; });
  }
}

int TagMonitor::GetKeyDisplayMode(int line) const {
  Row* row = RowAt(line);
  // An unknown line gets mode 1, which ShowLineKeys treats as showing the keys unchanged.
  if (!row) return 1;
  std::lock_guard guard(row->lock);
  return row->rec.keyDisplayMode;
}

void TagMonitor::SetKeyDisplayMode(int line, int mode) {
  if (Row* row = RowAt(line)) {
    std::lock_guard guard(row->lock);
    row->rec.keyDisplayMode = mode;
  }
}

TagCellColorIndexes TagMonitor::GetCellColorIndexes(int line, bool userColumn) const {
  Row* row = RowAt(line);
  // Beyond the last line (the empty cells of a short last grid row) as
  // well as below 0.
  if (!row || line >= lines_) return {kBlack, kWhite};
  std::lock_guard guard(row->lock);
  return ColorsOf(row->rec, userColumn);
}

TagCellColors TagMonitor::GetCellColors(int line, bool userColumn) const {
  const TagCellColorIndexes colors = GetCellColorIndexes(line, userColumn);
  // The lookup needs no range check of its own, because the colour setters store nothing that
  // IsColorIndex rejects.
  return {kPalette[colors.font], kPalette[colors.background]};
}

// Copies the whole record under one lock, so its texts, flags and colours belong together, which
// separate getter calls cannot promise.
TagLineRec TagMonitor::GetRow(int line) const {
  Row* row = RowAt(line);
  if (!row) return {};
  std::lock_guard guard(row->lock);
  return row->rec;
}

std::string TagMonitor::GetKeys(int line) const { return GetText(line, kColKeys); }

int TagMonitor::KeysLength(int line) const {
  Row* row = RowAt(line);
  if (!row) return 0;
  std::lock_guard guard(row->lock);
  return static_cast<int>(row->rec.texts[kColKeys].size());
}

void TagMonitor::SetKeys(int line, std::string_view keys) { SetText(line, kColKeys, keys); }

void TagMonitor::ClearKeys(int line) { SetText(line, kColKeys, {}); }

void TagMonitor::AppendKeys(int line, std::string_view keys) {
  // Appending inside one edit keeps keys that another thread adds or takes at the same time from
  // being lost.
  EditText(line, kColKeys, [keys](std::string& cell) {
    cell.append(keys);
    return true;
  });
}

// Removes up to count keys from the front and returns them: from "12345" a count of 2 yields "12"
// and leaves "345". A count beyond the length takes everything.
std::string TagMonitor::TakeKeys(int line, int count) {
  std::string taken;
  EditText(line, kColKeys, [&taken, count](std::string& cell) {
    // Must precede the cast below, which would turn a negative count into a huge one. With nothing
    // to take, the cell is not marked.
    if (count <= 0 || cell.empty()) return false;
    const size_t n = std::min(cell.size(), static_cast<size_t>(count));
    taken.assign(cell, 0, n);
    cell.erase(0, n);
    return true;
  });
  return taken;
}

void TagMonitor::LayoutGrid(TagGridView& grid) {
  const int groups = std::max(settings_.colGroups, 1);
  groups_.store(groups, std::memory_order_relaxed);
  grid.SetColumnCount(groups * kColumnsPerLine);
  for (int group = 1; group < groups; ++group) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      // The first group's widths serve as the pattern for the groups to its right.
      grid.SetColumnWidth(group * kColumnsPerLine + col, grid.GetColumnWidth(col));
    }
  }
  // Rounds up and adds the heading row: 10 lines in 3 groups need 4 rows, so 5 in all; no lines
  // leave just the heading.
  grid.SetRowCount((lines_ + groups - 1) / groups + 1);
  const auto& headings = settings_.english ? kHeadingsEnglish : kHeadingsChinese;
  for (int group = 0; group < groups; ++group) {
    const int base = group * kColumnsPerLine;
    for (int col = 0; col < kColFirstUser; ++col) {
      grid.SetCell(0, base + col, std::string(headings[col]));
    }
    for (int title = 0; title < 3; ++title) {
      grid.SetCell(0, base + kColFirstUser + title, settings_.titles[title]);
    }
  }
}

// Writes the changed cells of one line whose grid columns lie from
// firstCol to lastCol; returns how many were written. The texts are copied
// under the row's lock and written to the grid outside it, so a slow grid
// never holds up the line's thread.
int TagMonitor::CopyChangedCells(int line, int firstCol, int lastCol, TagGridView& grid) {
  std::array<std::string, kColumnsPerLine> texts;
  std::array<bool, kColumnsPerLine> take{};
  // Indexed without a check, so the caller must pass a line from 0 to below lines_.
  Row& row = rows_[line];
  {
    std::lock_guard guard(row.lock);
    for (int col = 0; col < kColumnsPerLine; ++col) {
      const int gridCol = GridColOf(line, col);
      // A changed cell out of view keeps its mark and is written once it has been scrolled into
      // view.
      if (!row.rec.changed[col] || gridCol < firstCol || gridCol > lastCol) continue;
      // Cleared under the same lock as the copy, so an edit made during the grid write sets the
      // mark again and is picked up by the next refresh.
      row.rec.changed[col] = false;
      texts[col] = row.rec.texts[col];
      take[col] = true;
    }
  }
  int written = 0;
  for (int col = 0; col < kColumnsPerLine; ++col) {
    if (!take[col]) continue;
    grid.SetCell(GridRowOf(line), GridColOf(line, col), texts[col]);
    ++written;
  }
  return written;
}

void TagMonitor::RefreshGrid(TagGridView& grid) {
  // Both ends are included: a row or column partly in view is written too.
  const int firstRow = grid.FirstVisibleRow();
  const int lastRow = firstRow + grid.VisibleRowCount();
  const int firstCol = grid.FirstVisibleCol();
  const int lastCol = firstCol + grid.VisibleColCount();
  const int groups = Groups();
  int sincePause = 0;
  for (int line = std::max((firstRow - 1) * groups, 0); line < lines_; ++line) {
    const int gridRow = GridRowOf(line);
    // Grid rows rise with the line number, so nothing further down can be in view.
    if (gridRow > lastRow) break;
    if (gridRow < firstRow) continue;
    sincePause += CopyChangedCells(line, firstCol, lastCol, grid);
    // Tested after whole lines: three lines of 8 changed cells give 8, 16 and 24, so the pause
    // comes after the third.
    if (sincePause > kCellsBeforePause) {
      grid.Pause(kPauseMs);
      sincePause = 0;
    }
  }
}

void TagMonitor::SetCellListener(TagCellListener* listener) {
  // Release pairs with the acquire in Notify, so a thread that sees the pointer also sees the
  // finished listener. The swap does not wait for calls under way, so the old listener must
  // outlive them.
  cellListener_.store(listener, std::memory_order_release);
}

void TagMonitor::SetRunLineListener(TagRunLineListener* listener) {
  runLineListener_.store(listener, std::memory_order_release);
}

}  // namespace vz
