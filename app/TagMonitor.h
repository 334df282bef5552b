// The line status table: one row of texts and colours per line, which the
// status grid of the main window shows and the remote monitors mirror.
//
// The shell owns the one table of the process (pMonitor, StatusHelpers.h).
// Line threads, load threads and the window thread write rows; the window
// thread copies changed cells into the grid (RefreshGrid) and lays the grid
// out (LayoutGrid). Every row has its own small lock, so that a write costs
// one uncontended lock and no line waits for another line or for the grid.
// The "Keys" cell (column 3) lives here too: the operator types into it on
// the window thread and virtual lines consume it on their own threads.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/GridView.h"

namespace vz {

struct TagRgb {
  uint8_t r, g, b;
  bool operator==(const TagRgb&) const = default;
};

// The 16 colours a colour index from 0 to 15 selects.
inline constexpr int kPaletteSize = 16;
extern const std::array<TagRgb, kPaletteSize> kPalette;

// Colour indexes the table uses itself.
inline constexpr int kBlack = 0, kBlue = 1, kRed = 4, kBrightGreen = 10,
                     kLightCyan = 11, kRose = 13, kYellow = 14, kWhite = 15;

// The eight columns of a line; every group of the grid repeats them.
inline constexpr int kColumnsPerLine = 8;
inline constexpr int kColLine = 0, kColScript = 1, kColStatus = 2,
                     kColKeys = 3, kColRunInfo = 4, kColFirstUser = 5;

enum TagStatusCode : uint8_t {
  kStatusInitErr = 0,
  kStatusUnset = 1,
  kStatusLoading = 2,
  kStatusRunning = 3,
  kStatusEnd = 4,
};

// A status word: the status operation recognises either text and sets the
// code and the status colours (font on background) that go with it.
struct TagStatusWord {
  std::string_view chinese;
  std::string_view english;
  uint8_t code;
  uint8_t font;
  uint8_t background;
};

// Returns the status word whose Chinese or English text is exactly text,
// nullptr when text is not a status word.
const TagStatusWord* FindStatusWord(std::string_view text);

// The English form of a status text: a Chinese status word becomes its
// English word, a text starting with "连通" becomes "Conn" followed, when
// talkTime is set, by the rest of the text (the talk time); anything else
// is returned as given.
std::string TranslateStatus(std::string_view text, bool talkTime);

// The settings of the run configuration the table needs.
struct TagMonitorSettings {
  bool english = false;    // LANGUAGE_TYPE selects English
  int colGroups = 1;       // COL_GROUP_NUM: lines side by side in the grid
  int dispMode = 1;        // IS_DISP_SENTE: 0 off, 1 whole statement, 2 NOTE
  bool dispTalkTime = false;  // IS_DISP_TALKTIME
  std::string titles[3] = {"用户消息1", "用户消息2", "用户消息3"};
};

// One line's row. Read and written only under the row's lock inside
// TagMonitor; GetRow hands out copies.
struct TagLineRec {
  std::array<std::string, kColumnsPerLine> texts;
  // A column text changed and is not yet in the grid.
  std::array<bool, kColumnsPerLine> changed{};
  uint8_t statusCode = kStatusLoading;
  // Set by the window's timer: the line was last seen connected, and the
  // blocked value last shown (0 not blocked, 1 blocked, -1 no call object).
  bool connected = false;
  int blocked = 0;
  uint8_t userFont = kBlack, userBackground = kWhite;
  uint8_t statusFont = kBlack, statusBackground = kWhite;
  // How ShowLineKeys shows the keys: 0 not at all, 2 as stars, else as
  // they are. The line's script instance sets it (1 when a script starts,
  // SetDispKeys changes it).
  int keyDisplayMode = 1;
};

struct TagCellColorIndexes {
  int font, background;
};
struct TagCellColors {
  TagRgb font, background;
};

// Receives every change of a cell's text or colours: the remote monitor
// server marks the cell for each of its connections and later reads the
// text with GetText. Called on the writing thread after the row's lock is
// released, so a receiver may read the table under a lock of its own.
class TagCellListener {
 public:
  virtual ~TagCellListener() = default;
  virtual void CellChanged(int line, int col, int font, int background) = 0;
};

// Told which statement a line is about to run (the debugger).
class TagRunLineListener {
 public:
  virtual ~TagRunLineListener() = default;
  virtual void StatementRunning(int line, int position) = 0;
};

class TagMonitor {
 public:
  // At least one row exists even for 0 lines.
  explicit TagMonitor(int lines, TagMonitorSettings settings = {});
  TagMonitor(const TagMonitor&) = delete;
  TagMonitor& operator=(const TagMonitor&) = delete;
  ~TagMonitor();

  int LineCount() const { return lines_; }
  const TagMonitorSettings& Settings() const { return settings_; }

  // Every operation below ignores a line or column out of range, or
  // returns the default its comment gives.

  // Stores the text and marks the column changed; for columns 0 to 4 of a
  // Running row the status colours are worked out again first.
  void SetText(int line, int col, std::string_view text);
  // "" out of range.
  std::string GetText(int line, int col) const;
  void SetStatusCode(int line, int code);
  // -1 out of range.
  int GetStatusCode(int line) const;
  // Colour indexes outside 0..15 are not stored.
  void SetStatusColors(int line, int font, int background);
  // Each value's low byte, read as a signed byte, is stored when it lies
  // from 0 to 15. Nothing is marked: the next user text carries them.
  void SetUserColors(int line, int font, int background);

  // The timer's view of a line. False and 0 out of range.
  bool IsConnected(int line) const;
  void SetConnected(int line, bool connected);
  int GetBlocked(int line) const;
  void SetBlocked(int line, int blocked);
  // Sets columns 0 to 4 again to their own texts: colours worked out anew,
  // marked changed for the grid and the listeners.
  void RenewStatusColumns(int line);

  // Key display mode of the line's script (see TagLineRec); 1 out of range.
  int GetKeyDisplayMode(int line) const;
  void SetKeyDisplayMode(int line, int mode);

  // Colour indexes of a cell: user colours for columns 5 to 7, status
  // colours otherwise; black on white out of range.
  TagCellColorIndexes GetCellColorIndexes(int line, bool userColumn) const;
  TagCellColors GetCellColors(int line, bool userColumn) const;
  // A copy of the row; a fresh row out of range.
  TagLineRec GetRow(int line) const;

  // The "Keys" cell. Each operation is atomic with respect to the others,
  // so keys typed by the operator are taken exactly once.
  std::string GetKeys(int line) const;
  int KeysLength(int line) const;
  void SetKeys(int line, std::string_view keys);
  void ClearKeys(int line);
  void AppendKeys(int line, std::string_view keys);
  // Removes and returns up to count keys from the front; "" when there are
  // none (and then nothing is marked changed).
  std::string TakeKeys(int line, int count);

  // Grid geometry: lines sit side by side in groups of eight columns.
  int Groups() const { return groups_.load(std::memory_order_relaxed); }
  int GridRowOf(int line) const { return line / Groups() + 1; }
  int GridColOf(int line, int col) const {
    return line % Groups() * kColumnsPerLine + col;
  }
  // The line of a grid cell (may be beyond the last line: an empty cell).
  int LineOfCell(int row, int gridCol) const {
    return (row - 1) * Groups() + gridCol / kColumnsPerLine;
  }
  static int ColumnOfCell(int gridCol) { return gridCol % kColumnsPerLine; }

  // Window thread only. Sets the grid's size, copies the first group's
  // column widths to the other groups and writes the headings.
  void LayoutGrid(TagGridView& grid);
  // Window thread only. Copies changed cells that are in view into the
  // grid, pausing 60 ms whenever more than 20 cells were written.
  void RefreshGrid(TagGridView& grid);

  // The receivers of changes (nullptr: none). The caller keeps a receiver
  // alive until it is removed, and removes it only when no line thread
  // writes to the table any more.
  void SetCellListener(TagCellListener* listener);
  void SetRunLineListener(TagRunLineListener* listener);
  TagRunLineListener* RunLineListener() const {
    return runLineListener_.load(std::memory_order_acquire);
  }

 private:
  struct Row;
  Row* RowAt(int line) const;
  template <typename Edit>
  void EditText(int line, int col, Edit edit);
  void Notify(int line, int col, TagCellColorIndexes colors) const;
  int CopyChangedCells(int line, int firstCol, int lastCol, TagGridView& grid);

  const int lines_;
  const TagMonitorSettings settings_;
  const int rowCount_;
  std::unique_ptr<Row[]> rows_;
  std::atomic<int> groups_{1};
  std::atomic<TagCellListener*> cellListener_{nullptr};
  std::atomic<TagRunLineListener*> runLineListener_{nullptr};
};

}  // namespace vz
