// The debugger: TagCtrlPages, the set of debug pages in the main window's
// debug area, and TagPage, one line's page with its two source trees and
// two variable grids. Window thread only; the line threads reach it
// through the main window's TagDebugRelay, which queues their marks here.
//
// A page keeps a pointer to its line's script instance. The instance lives
// until the line is reloaded or stopped; reload and shut-down close every
// page first, and each use of the pointer checks under the line's script
// lock that it is still the line's instance.
#pragma once
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QCheckBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace vz {

class TagDebugRelay;
class TagShellApp;
class TagTelBasic;
struct TagTelLine;

// Fills a 4-column variable grid with the parameters, constants and
// variables of a script or function.
void FillVarGrid(QTableWidget* grid, TagTelBasic& script);

class TagPage : public QObject {
  Q_OBJECT
 public:
  TagPage(int line, TagTelLine* telLine, TagTelBasic* script, QTabWidget* tabs);
  ~TagPage() override;

  int Line() const { return line_; }
  TagTelBasic* Script() const { return script_; }
  QWidget* Tab() const { return tab_; }
  QTreeWidget* MainTree() const { return mainTree_; }
  QTreeWidget* FunctionTree() const { return funcTree_; }
  QTableWidget* MainGrid() const { return mainGrid_; }
  QTableWidget* FunctionGrid() const { return funcGrid_; }

  // Runs f on the script while it is still the line's instance; false when not.
  template <class F>
  bool WithScript(F f);

  // Marks the statement about to run (function nullptr: the main script).
  void Mark(TagTelBasic* function, int position);
  // Marks where the paused line stands.
  void MarkPaused();
  void Refresh();
  // Toggles the breakpoint of a tree node.
  void ToggleBreakpoint(QTreeWidgetItem* node);
  // The node of a function's statement (nullptr for the main script's).
  QTreeWidgetItem* Node(TagTelBasic* function, int position) const;

 private:
  struct FunctionRows {
    TagTelBasic* function;
    std::vector<QTreeWidgetItem*> nodes;
  };
  void BuildMainTree();
  void BuildFunctionTree();
  void SetImage(QTreeWidgetItem* node);
  void NodeClicked(QTreeWidgetItem* node, QTreeWidget* tree);
  void NodeDoubleClicked(QTreeWidgetItem* node);
  void GridDoubleClicked(QTableWidget* grid, int row);
  bool eventFilter(QObject* watched, QEvent* event) override;

  int line_;
  TagTelLine* telLine_;
  TagTelBasic* script_;
  QTabWidget* tabs_;
  QWidget* tab_;
  QTreeWidget* mainTree_;
  QTreeWidget* funcTree_;
  QTableWidget* mainGrid_;
  QTableWidget* funcGrid_;
  std::vector<QTreeWidgetItem*> mainNodes_;
  std::vector<FunctionRows> functions_;
  QTreeWidgetItem* currentNode_ = nullptr;
  QTreeWidgetItem* currentFuncNode_ = nullptr;
  TagTelBasic* shownFunction_ = nullptr;
};

class TagCtrlPages : public QObject {
  Q_OBJECT
 public:
  // debugArea: the main window's debug area, which the pages fill.
  TagCtrlPages(QWidget* debugArea, TagDebugRelay& relay, TagShellApp& shell, bool english);
  ~TagCtrlPages() override;

  // Whether a page may be opened for the line (no page yet, the drive ready,
  // a script instance not read from a scrambled file).
  bool CanOpen(int line);
  bool OpenPage(int line);
  void CloseCurrent();
  void CloseAll();
  void Step();
  void Run();
  void Flush();
  void ShowCallStack();
  void ToggleBreakpoint();
  void SetAutoRefresh(bool on);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TagPage* CurrentPage() const { return current_; }
  TagPage* PageOf(int line) const;

  // From the relay.
  void MarkStatement(int line, TagTelBasic* main, TagTelBasic* function, int position);
  void LinePaused(int line, TagTelBasic* main);

 private:
  void ClosePage(TagPage* page);
  void TabChanged(int index);

  QWidget* debugArea_;
  QWidget* panel_;  // the page control and its buttons, inside the debug area
  TagDebugRelay& relay_;
  TagShellApp& shell_;
  QTabWidget* tabs_;
  QCheckBox* autoFlush_;
  std::vector<std::unique_ptr<TagPage>> pages_;
  TagPage* current_ = nullptr;
};

}  // namespace vz
