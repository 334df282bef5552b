#include "app/window/Debugger.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/TagShellApp.h"
#include "app/window/Captions.h"
#include "app/window/DebugDialogs.h"
#include "app/window/DebugRelay.h"
#include "app/window/Pictures.h"
#include "engine/Host.h"
#include "lines/TagNvCard.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// Data kept on each tree node. The position counts within the node's own script or function, not
// across the whole program. The function role is an index into functions_, -1 for the main script
// and -2 for a function's header row. The image role is what the delegate picks the colour from.
constexpr int kPositionRole = Qt::UserRole;
constexpr int kFunctionRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kVarRowHeight = 18;

// Besides the braces, a 'w' or 'f' operation counts only when it has a partner. These are the
// nodes whose label in the main tree also names the successor.
bool IsBlockOp(const TagOper& op) {
  return op.source == "{" || op.source == "}" || (op.partner && (op.kind == 'w' || op.kind == 'f'));
}

QString NodeText(const TagOper& op, bool inFunction) {
  if (inFunction) return QString::fromStdString(Format("%s  [%d:%d]", op.source.c_str(), op.position, op.line));
  int target = op.successor ? op.successor->position : -1;
  if (IsBlockOp(op)) {
    return QString::fromStdString(Format("%s  [%d:%d %d:%d]", op.source.c_str(), op.position, op.line, target,
                                         op.partner ? op.partner->position : -1));
  }
  return QString::fromStdString(Format("%s  [%d:%d %d]", op.source.c_str(), op.position, op.line,
                                       op.partner ? op.partner->position : -1));
}

// Builds one node per operation, nested by block depth under parent.
std::vector<QTreeWidgetItem*> AddOperations(QTreeWidget* tree, QTreeWidgetItem* parent, TagTelBasic& s,
                                            bool inFunction, int functionIndex) {
  std::vector<QTreeWidgetItem*> nodes;
  // levels[d] is the parent for a node of depth d, so the stack is cut or grown to depth + 1
  // entries before each node. For depths 0, 1, 1, 0 the second and third nodes go under the first,
  // and the fourth goes back under parent. A jump of two levels pushes the same last node twice,
  // and a first operation deeper than 0 still lands under parent because there is no earlier node.
  std::vector<QTreeWidgetItem*> levels{parent};
  for (const auto& op : s.Operations()) {
    int depth = std::max(op->depth, 0);
    while (static_cast<int>(levels.size()) > depth + 1) levels.pop_back();
    while (static_cast<int>(levels.size()) < depth + 1) levels.push_back(nodes.empty() ? levels.back() : nodes.back());
    QTreeWidgetItem* under = levels.back();
    // under is null at the top level of the main tree, where the node has to be built on the tree
    // itself; built on a null item it would belong to no tree.
    auto* node = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(tree);
    node->setText(0, NodeText(*op, inFunction));
    node->setData(0, kPositionRole, op->position);
    node->setData(0, kFunctionRole, functionIndex);
    node->setData(0, kImageRole, s.BreakpointAt(*op) ? kImageBreakpoint : kImagePlain);
    node->setIcon(0, NodeImage(s.BreakpointAt(*op) ? kImageBreakpoint : kImagePlain));
    // One entry per operation, in order: TagPage::Node uses a statement's position as the index
    // into this vector, so no operation may be skipped.
    nodes.push_back(node);
  }
  return nodes;
}

QTableWidget* NewVarGrid(QWidget* parent) {
  auto* grid = new QTableWidget(parent);
  grid->setColumnCount(4);
  grid->setHorizontalHeaderLabels({"No.", "Name", "Value", "Note"});
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(kVarRowHeight);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setColumnWidth(0, grid->columnWidth(0) / 2);
  grid->setColumnWidth(3, grid->columnWidth(3) / 2);
  return grid;
}

// Colours of a node: blue current, red breakpoint; yellow, fuchsia and
// white when selected.
class TagNodeDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Being current wins over having a breakpoint, and a breakpoint wins over plain selection, so a
  // current statement with a breakpoint is blue and shows the breakpoint by its icon alone. Both
  // palette roles are set because a selected row is drawn with HighlightedText and the others with
  // Text.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    int image = index.data(kImageRole).toInt();
    bool selected = option->state & QStyle::State_Selected;
    bool current = image == kImageCurrent || image == kImageBreakCurrent;
    QColor color = current ? (selected ? Qt::yellow : Qt::blue)
                   : image == kImageBreakpoint ? (selected ? Qt::magenta : Qt::red)
                   : selected ? Qt::white : option->palette.text().color();
    option->palette.setColor(QPalette::Text, color);
    option->palette.setColor(QPalette::HighlightedText, color);
  }
};

// The icon size matters beyond looks: TagPage::eventFilter takes its width as the clickable
// breakpoint zone.
QTreeWidget* NewTree(QWidget* parent) {
  auto* tree = new QTreeWidget(parent);
  tree->setHeaderHidden(true);
  tree->setItemDelegate(new TagNodeDelegate(tree));
  tree->setIconSize(QSize(16, 16));
  return tree;
}

}  // namespace

// Reads the values: call it only through ReadWhilePaused, since a running
// line writes its variables without a lock.
void FillVarGrid(QTableWidget* grid, TagTelBasic& s) {
  struct Row {
    QString no, name, value, note;
  };
  std::vector<Row> rows;
  int n = 0;
  for (const TagVarRow& p : s.ParamRows()) {
    rows.push_back({QString("%1p").arg(n++), QString::fromStdString(*p.name), QString::fromStdString(p.var->ToText()),
                    QString::fromUtf8("参数")});
  }
  n = 0;
  for (const TagVarRow& v : s.ConstRows()) {
    rows.push_back({QString("%1c").arg(n++), QString::fromStdString(*v.name), QString::fromStdString(v.var->ToText()),
                    QString::fromStdString(*v.note)});
  }
  n = 0;
  for (const TagVarRow& v : s.VarRows()) {
    if (v.name->rfind("__", 0) == 0) continue;
    rows.push_back({QString::number(n++), QString::fromStdString(*v.name), QString::fromStdString(v.var->ToText()),
                    QString::fromStdString(*v.note)});
  }
  grid->setSortingEnabled(false);
  grid->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const Row& row = rows[r];
    const QString cells[4] = {row.no, row.name, row.value, row.note};
    for (int c = 0; c < 4; ++c) grid->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
}

// ---------------------------------------------------------------- TagPage

TagPage::TagPage(int line, TagTelLine* telLine, TagTelBasic* script, QTabWidget* tabs)
    : line_(line), telLine_(telLine), script_(script), tabs_(tabs) {
  tab_ = new QWidget;
  auto* layout = new QHBoxLayout(tab_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* halves = new QSplitter(Qt::Horizontal, tab_);
  auto* left = new QSplitter(Qt::Vertical, halves);
  auto* right = new QSplitter(Qt::Vertical, halves);
  mainTree_ = NewTree(left);
  mainGrid_ = NewVarGrid(left);
  left->setStretchFactor(0, 2);
  left->setStretchFactor(1, 1);
  funcTree_ = NewTree(right);
  funcGrid_ = NewVarGrid(right);
  right->setStretchFactor(0, 2);
  right->setStretchFactor(1, 1);
  layout->addWidget(halves);
  BuildMainTree();
  BuildFunctionTree();
  for (QTreeWidget* tree : {mainTree_, funcTree_}) {
    // Mouse presses in an item view arrive at its viewport, so a filter on the tree itself would
    // not see them.
    tree->viewport()->installEventFilter(this);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) { NodeDoubleClicked(node); });
  }
  for (QTableWidget* grid : {mainGrid_, funcGrid_}) {
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this, grid](int row, int) { GridDoubleClicked(grid, row); });
  }
  Refresh();
  tabs_->addTab(tab_, QString::number(line));
  tabs_->setCurrentWidget(tab_);
}

// Breakpoints are cleared before the pause is lifted, so the line does not run on into a
// breakpoint that no page shows any more. If the line has a new instance by now, that one is left
// untouched. Deleting tab_ takes the trees, their nodes and the grids with it.
TagPage::~TagPage() {
  WithScript([](TagTelBasic& s) {
    s.ClearAllBreakpoints();
    s.SetPause(false);
  });
  delete tab_;
}

// The result stays false, and f does not run, when the line has no script or a different one.
// Callers therefore preset the locals that f fills to values that mean nothing was found. The
// template body is in this source file, so callers elsewhere could not link to it.
template <class F>
bool TagPage::WithScript(F f) {
  bool same = false;
  telLine_->WithScript([&](TagTelBasic& s) {
    if (&s != script_) return;
    same = true;
    f(s);
  });
  return same;
}

void TagPage::BuildMainTree() {
  WithScript([&](TagTelBasic& s) { mainNodes_ = AddOperations(mainTree_, nullptr, s, false, -1); });
  mainTree_->expandAll();
}

void TagPage::BuildFunctionTree() {
  WithScript([&](TagTelBasic& s) {
    int index = 0;
    for (const auto& f : s.Functions()) {
      auto* header = new QTreeWidgetItem(funcTree_);
      // A function defined in the script itself names no file of its own.
      const std::string& file = f->settings.scriptFile.empty() ? s.settings.scriptFile : f->settings.scriptFile;
      header->setText(0, QString::fromStdString(Format("%s : (%s)", f->Program().flowName.c_str(), file.c_str())));
      header->setData(0, kFunctionRole, -2);
      functions_.push_back({f.get(), AddOperations(funcTree_, header, *f, true, index++)});
    }
  });
  funcTree_->expandAll();
}

// An unknown function or a position out of range gives nullptr, which Mark takes as nothing to do.
QTreeWidgetItem* TagPage::Node(TagTelBasic* function, int position) const {
  if (!function) return position >= 0 && position < static_cast<int>(mainNodes_.size()) ? mainNodes_[position] : nullptr;
  for (const auto& rows : functions_) {
    if (rows.function == function && position >= 0 && position < static_cast<int>(rows.nodes.size())) {
      return rows.nodes[position];
    }
  }
  return nullptr;
}

// Works the image out afresh from the script's breakpoint and the two current nodes, instead of
// changing the old image. A caller that moves the current mark must therefore update currentNode_
// or currentFuncNode_ first. If the script has been replaced, the node is drawn without a
// breakpoint.
void TagPage::SetImage(QTreeWidgetItem* node) {
  int position = node->data(0, kPositionRole).toInt();
  int index = node->data(0, kFunctionRole).toInt();
  TagTelBasic* function = index >= 0 ? functions_[index].function : nullptr;
  bool breakpoint = false;
  WithScript([&](TagTelBasic& s) {
    TagTelBasic& flow = function ? *function : s;
    breakpoint = flow.BreakpointAt(*flow.Operations()[position]);
  });
  bool current = node == currentNode_ || node == currentFuncNode_;
  auto image = breakpoint ? (current ? kImageBreakCurrent : kImageBreakpoint) : (current ? kImageCurrent : kImagePlain);
  node->setData(0, kImageRole, image);
  node->setIcon(0, NodeImage(image));
}

void TagPage::Mark(TagTelBasic* function, int position) {
  QTreeWidgetItem* node = Node(function, position);
  if (!node) return;
  // Main script and function each have their own current node, so the calling statement stays
  // marked in the main tree while a function runs. last is changed before SetImage(previous), or
  // the old node would still count as current and stay blue.
  QTreeWidgetItem*& last = function ? currentFuncNode_ : currentNode_;
  QTreeWidgetItem* previous = last;
  last = node;
  if (previous && previous != node) SetImage(previous);
  SetImage(node);
  (function ? funcTree_ : mainTree_)->setCurrentItem(node);
  // The function grid is refilled here just when the function changes, not at each statement;
  // within one function new values come from Refresh. Back in the main script the grid is emptied.
  if (function != shownFunction_) {
    shownFunction_ = function;
    if (function) {
      function->ReadWhilePaused([&] { FillVarGrid(funcGrid_, *function); });
    } else {
      funcGrid_->setRowCount(0);
    }
  }
}

// If the script is no longer the line's, position stays -1, Node finds nothing and the old marks
// remain.
void TagPage::MarkPaused() {
  TagTelBasic* function = nullptr;
  int position = -1;
  WithScript([&](TagTelBasic& s) {
    function = s.runState.currentFunction.load();
    position = function ? function->CurrentPosition() : s.CurrentPosition();
  });
  Mark(function, position);
}

void TagPage::Refresh() {
  WithScript([&](TagTelBasic& s) {
    // With a nonzero result code, or while the line is not paused, the grids keep the values they
    // had. The function grid also stays as it is when no function is running.
    if (s.resultCode != 0) return;
    s.ReadWhilePaused([&] {
      FillVarGrid(mainGrid_, s);
      if (TagTelBasic* f = s.runState.currentFunction.load()) FillVarGrid(funcGrid_, *f);
    });
  });
}

void TagPage::ToggleBreakpoint(QTreeWidgetItem* node) {
  if (!node || node->data(0, kFunctionRole).toInt() == -2) return;
  int position = node->data(0, kPositionRole).toInt();
  int index = node->data(0, kFunctionRole).toInt();
  TagTelBasic* function = index >= 0 ? functions_[index].function : nullptr;
  WithScript([&](TagTelBasic& s) {
    int global = function ? function->Program().basePosition + position : position;
    TagOper* op = s.OperationAt(global);
    if (op) s.SetBreakpoint(global, !s.BreakpointAt(global));
  });
  SetImage(node);
  node->treeWidget()->setCurrentItem(node);
}

// A click on a node's image toggles its breakpoint.
bool TagPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
  auto* tree = watched == mainTree_->viewport() ? mainTree_ : watched == funcTree_->viewport() ? funcTree_ : nullptr;
  if (!tree) return false;
  QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
  QTreeWidgetItem* node = tree->itemAt(at);
  if (!node) return false;
  QRect rect = tree->visualItemRect(node);
  // The icon is taken to start 2 pixels inside the item's rectangle. With a left edge of 20 and an
  // icon width of 16, x from 22 to 37 toggles the breakpoint. Such a press is consumed, which is
  // why ToggleBreakpoint selects the node itself; a press elsewhere goes on to the tree for normal
  // selection and expanding.
  int imageLeft = rect.left() + 2;
  if (at.x() >= imageLeft && at.x() < imageLeft + tree->iconSize().width()) {
    ToggleBreakpoint(node);
    return true;
  }
  return false;
}

void TagPage::NodeDoubleClicked(QTreeWidgetItem* node) {
  int index = node->data(0, kFunctionRole).toInt();
  if (index == -2) return;
  QString text;
  bool paused = false;
  WithScript([&](TagTelBasic& s) {
    TagTelBasic& owner = index >= 0 ? *functions_[index].function : s;
    int position = node->data(0, kPositionRole).toInt();
    // A pause only asked for is not yet a pause: the line may still be
    // writing the variables until it parks at its next statement.
    paused = s.ReadWhilePaused([&] { text = QString::fromStdString(owner.OperationVars(*owner.Operations()[position])); });
  });
  // The text is already copied, so the dialog opens after WithScript has returned. Its exec runs
  // an event loop until the user closes it, and the script lock must not be held that long.
  if (!paused) return;
  TOperVarsForm form(text, tab_);
  form.move(QCursor::pos());
  form.exec();
}

void TagPage::GridDoubleClicked(QTableWidget* grid, int row) {
  QTableWidgetItem* name = grid->item(row, 1);
  if (!name) return;
  TagTelBasic* target = nullptr;
  // The main grid stands for the script itself, the function grid for the function the line is in
  // at this moment. target stays null when there is no such function or the script was replaced,
  // and then no dialog opens.
  WithScript([&](TagTelBasic& s) { target = grid == mainGrid_ ? &s : s.runState.currentFunction.load(); });
  if (!target) return;
  TVarViewForm view(grid == mainGrid_ ? "Mian Var Display" : "Function Var Display", target, name->text(), tab_);
  view.exec();
}

// ---------------------------------------------------------------- TagCtrlPages

TagCtrlPages::TagCtrlPages(QWidget* debugArea, TagDebugRelay& relay, TagShellApp& shell, bool english)
    : debugArea_(debugArea), panel_(new QWidget), relay_(relay), shell_(shell) {
  // The debug area outlives this object and the destructor deletes just panel_, so a layout left
  // by an earlier page set is used again.
  if (!debugArea_->layout()) new QVBoxLayout(debugArea_);
  debugArea_->layout()->setContentsMargins(0, 0, 0, 0);
  debugArea_->layout()->addWidget(panel_);
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(panel_);
  tabs_->setObjectName("PageControl");
  layout->addWidget(tabs_, 1);
  auto* buttons = new QHBoxLayout;
  struct Button {
    TagCaption caption;
    const char* hint;
    void (TagCtrlPages::*command)();
  };
  const Button kButtons[] = {
      {{"单步(F8)", "Step(F8)"}, "单步执行流程", &TagCtrlPages::Step},
      {{"运行(F9)", "Run(F9)"}, "", &TagCtrlPages::Run},
      {{"刷新(F5)", "Flush(F5)"}, "刷新所有的变量列表显示", &TagCtrlPages::Flush},
      {{"关闭当前页(F2)", "ClosePage(F2)"}, "停止流程的执行", &TagCtrlPages::CloseCurrent},
  };
  for (const Button& b : kButtons) {
    auto* button = new QPushButton(b.caption.Pick(english), panel_);
    button->setToolTip(QString::fromUtf8(b.hint));
    // Clicking a button leaves the keyboard focus in the tree, which ToggleBreakpoint relies on to
    // tell which tree is meant.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, b.command);
    buttons->addWidget(button);
  }
  autoFlush_ = new QCheckBox(TagCaption{"动态刷新&A", "&Auto Flush"}.Pick(english), panel_);
  autoFlush_->setObjectName("AutoFlush");
  connect(autoFlush_, &QCheckBox::toggled, this, &TagCtrlPages::SetAutoRefresh);
  buttons->addWidget(autoFlush_);
  layout->addLayout(buttons);
  connect(tabs_, &QTabWidget::currentChanged, this, &TagCtrlPages::TabChanged);
}

TagCtrlPages::~TagCtrlPages() {
  // The relay is silenced first so that closing the pages queues no new statement marks. The pages
  // go before panel_, because ClosePage still uses tabs_, which panel_ owns.
  relay_.SetAutoRefresh(false);
  relay_.SetCurrentLine(-1);
  while (!pages_.empty()) ClosePage(pages_.back().get());
  delete panel_;
  debugArea_->hide();
}

TagPage* TagCtrlPages::PageOf(int line) const {
  for (const auto& p : pages_) {
    if (p->Line() == line) return p.get();
  }
  return nullptr;
}

bool TagCtrlPages::CanOpen(int line) {
  TagTelDrive* drive = shell_.Drive();
  if (PageOf(line) || !drive || drive->initResult.load() != 0) return false;
  TagTelLine* l = drive->Line(line);
  bool ok = false;
  if (l) l->WithScript([&](TagTelBasic& s) { ok = !s.Program().scrambled; });
  return ok;
}

bool TagCtrlPages::OpenPage(int line) {
  if (!CanOpen(line)) return false;
  TagTelLine* l = shell_.Drive()->Line(line);
  TagTelBasic* script = l->Script();
  debugArea_->show();
  relay_.SetDebugging(line, true);
  pages_.push_back(std::make_unique<TagPage>(line, l, script, tabs_));
  // The page's constructor already made its tab the current one, but at that time the page was not
  // in pages_, so TabChanged found no match and cleared current_. Calling it again now selects the
  // new page and gives its line to the relay.
  TabChanged(tabs_->currentIndex());
  SetAutoRefresh(autoFlush_->isChecked());
  return true;
}

// The relay drops the line first, so its further pauses are not posted and its call stack is
// forgotten. current_ is cleared before the page is destroyed so it does not point to a deleted
// one. page must be in pages_, because the search result is erased unchecked.
void TagCtrlPages::ClosePage(TagPage* page) {
  relay_.SetDebugging(page->Line(), false);
  if (page == current_) {
    current_ = nullptr;
    relay_.SetCurrentLine(-1);
  }
  auto it = std::find_if(pages_.begin(), pages_.end(), [page](const auto& p) { return p.get() == page; });
  pages_.erase(it);
  TabChanged(tabs_->currentIndex());
}

// Marks are made on this thread, so no marking is under way while a page
// closes; turning auto refresh off stops new marks from being queued.
void TagCtrlPages::CloseCurrent() {
  autoFlush_->setChecked(false);
  if (current_) ClosePage(current_);
  if (pages_.empty()) debugArea_->hide();
}

void TagCtrlPages::CloseAll() {
  autoFlush_->setChecked(false);
  while (!pages_.empty()) {
    ClosePage(pages_.back().get());
    // Lets waiting window events run between two pages. They may change pages_, so the loop looks
    // at the vector afresh each time.
    QApplication::processEvents();
  }
  debugArea_->hide();
}

void TagCtrlPages::Step() {
  if (current_) current_->WithScript([](TagTelBasic& s) { s.StepOnce(); });
}

void TagCtrlPages::Run() {
  if (current_) {
    current_->WithScript([](TagTelBasic& s) {
      if (s.runState.pause.load()) s.SetPause(false);
    });
  }
}

void TagCtrlPages::Flush() {
  if (current_) current_->Refresh();
}

// The innermost function list comes from the relay, which records calls only while the line is
// being debugged; functions entered before the page was opened are not in it.
void TagCtrlPages::ShowCallStack() {
  if (!current_) return;
  bool inFunction = false;
  current_->WithScript([&](TagTelBasic& s) { inFunction = s.runState.currentFunction.load() != nullptr; });
  if (!inFunction) return;
  std::vector<TagTelBasic*> stack = relay_.CallStack(current_->Line());
  TCallStackForm form(current_->Tab());
  form.Fill(stack);
  form.exec();
}

void TagCtrlPages::ToggleBreakpoint() {
  if (!current_) return;
  QWidget* focus = QApplication::focusWidget();
  // The function tree is used only when it has the focus; with the focus anywhere else the main
  // tree's selected statement is meant. With nothing selected the page ignores the call.
  QTreeWidget* tree = focus == current_->FunctionTree() ? current_->FunctionTree() : current_->MainTree();
  current_->ToggleBreakpoint(tree->currentItem());
}

void TagCtrlPages::SetAutoRefresh(bool on) { relay_.SetAutoRefresh(on); }

// index is -1 when the last tab is gone. Then, or when the tab's page is not in pages_, current_
// becomes null and the relay follows no line.
void TagCtrlPages::TabChanged(int index) {
  QWidget* tab = index >= 0 ? tabs_->widget(index) : nullptr;
  current_ = nullptr;
  for (const auto& p : pages_) {
    if (p->Tab() == tab) current_ = p.get();
  }
  relay_.SetCurrentLine(current_ ? current_->Line() : -1);
}

void TagCtrlPages::MarkStatement(int line, TagTelBasic* main, TagTelBasic* function, int position) {
  // A mark waits in the window's queue, and meanwhile the user may have switched tabs or turned
  // auto refresh off, or the script may have changed, so everything is checked again on arrival.
  if (!relay_.AutoRefresh() || !current_ || current_->Line() != line || current_->Script() != main) return;
  current_->Mark(function, position);
}

void TagCtrlPages::LinePaused(int line, TagTelBasic* main) {
  TagPage* page = PageOf(line);
  if (!page || page->Script() != main) return;
  page->MarkPaused();
  // A page in the background still gets its mark moved, but its main grid keeps the old values
  // until the next Refresh, since switching tabs does not read them.
  if (page == current_) page->Refresh();
}

}  // namespace vz
