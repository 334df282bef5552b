// What the line status table needs from the status grid of the main window.
// The window owns the grid and implements this on its own thread; the table
// (TagMonitor) only calls it from TagMonitor::LayoutGrid and
// TagMonitor::RefreshGrid, which run on the window thread. Tests implement
// it with a plain array of cells.
#pragma once
#include <string>

#include "platform/Clock.h"

namespace vz {

class TagGridView {
 public:
  virtual ~TagGridView() = default;

  // The scrolled position: first row and column below and right of the
  // fixed heading row, and how many rows and columns are visible.
  virtual int FirstVisibleRow() const = 0;
  virtual int FirstVisibleCol() const = 0;
  virtual int VisibleRowCount() const = 0;
  virtual int VisibleColCount() const = 0;

  virtual void SetRowCount(int rows) = 0;
  virtual void SetColumnCount(int cols) = 0;
  // Widths in pixels.
  virtual int GetColumnWidth(int col) const = 0;
  virtual void SetColumnWidth(int col, int width) = 0;

  virtual void SetCell(int row, int col, const std::string& text) = 0;

  // Called by RefreshGrid after a burst of cell writes so that the window
  // thread is not held for long; tests override it to count instead.
  virtual void Pause(int ms) { SleepMs(ms); }
};

}  // namespace vz
