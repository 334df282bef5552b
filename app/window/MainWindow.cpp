/*
 * Builds the main window and joins it to the shell that does the actual work. The constructor
 * makes the widgets and menus before the configuration is read; Start then runs the shell,
 * restores the layout, applies the language and links the debugger's pages, and starts the timer
 * last. Each tick takes a pending signal command, ticks the shell and copies its state into the
 * panels and the grid. Menu items and panels are found by name in two maps. Shut-down runs through
 * ExitCommand, guarded by started_, while isCloseing decides whether closing the window hides it
 * or really ends it.
 */
#include "app/window/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Closing.h"
#include "app/FrontEndSignals.h"
#include "app/window/AboutForm.h"
#include "app/window/Captions.h"
#include "app/window/Debugger.h"
#include "app/window/LineGrid.h"
#include "app/window/Pictures.h"
#include "engine/Host.h"
#include "lines/TagRunCfg.h"

namespace vz {

namespace {

constexpr const char* kVersionLabel = "Ver2.41";
constexpr int kStatusAreaHeight = 58;
// Each caption is a pair, Chinese first and English second; Pick takes the configuration's english
// flag.
constexpr TagCaption kWindowTitle{"墨川语音系统 运行平台", "Nerovalle CTI Server"};
constexpr TagCaption kTrayNormal{"墨川语音平台", "Nerovalle CTI Server"};
constexpr TagCaption kTrayAlert{"注意: 脚本退出或线路堵塞", "Err: Lines Block or Quit!"};
constexpr TagCaption kHideStatus{"隐藏状态区(&A)", "HideStatus&Area"};
constexpr TagCaption kShowStatus{"显示状态区(&A)", "DispStatus&Area"};
// Tray tips hold at most 63 characters.
constexpr int kTipChars = 63;

// The minimum width keeps a panel visible while its text is still empty.
QLabel* Panel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumWidth(60);
  return label;
}

}  // namespace

// BuildStatusArea must run before the layout takes statusArea_, and BuildMenus after grid_ exists,
// because it connects the grid's context menu. The timer is connected here but runs only from
// Start on.
TForm1::TForm1() : relay_(post_) {
  setObjectName("Form1");
  resize(1031, 573);
  setMinimumSize(490, 167);
  setWindowIcon(AppIcon(false));
  BuildStatusArea();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(statusArea_);
  auto* split = new QSplitter(Qt::Horizontal, central);
  grid_ = new TagLineGrid(split);
  // KeysEdited in the grid decides the flag: text typed after what the cell showed arrives alone
  // and is appended, while any other edit arrives as the whole text and replaces the line's keys.
  grid_->SetKeysTyped([this](int line, std::string_view keys, bool replace) {
    if (replace) {
      shell_.SetKeys(line, keys);
    } else {
      shell_.TypeKeys(line, keys);
    }
  });
  // Stays hidden here; Start hands it to TagCtrlPages as the place for the debugger's pages.
  debugArea_ = new QWidget(split);
  debugArea_->setObjectName("DebugArea");
  debugArea_->hide();
  // Adding the two in this order fixes their indexes, 0 for the grid and 1 for the debug area,
  // which the stretch factors below rely on.
  split->addWidget(grid_);
  split->addWidget(debugArea_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);
  setCentralWidget(central);
  BuildMenus();
  connect(&timer_, &QTimer::timeout, this, &TForm1::TimerTick);
}

// Covers a window destroyed while the shell still runs. After a normal exit, or a Start that
// failed, started_ is false and nothing is done.
TForm1::~TForm1() {
  if (started_) ExitCommand();
}

// An unknown name gives nullptr, so callers must check the result.
QAction* TForm1::Item(const char* name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

QString TForm1::PanelText(const char* name) const {
  auto it = panels_.find(name);
  return it == panels_.end() ? QString() : it->second->text();
}

void TForm1::BuildStatusArea() {
  statusArea_ = new QWidget(this);
  statusArea_->setObjectName("StatusArea");
  statusArea_->setFixedHeight(kStatusAreaHeight);
  auto* row = new QHBoxLayout(statusArea_);
  row->setContentsMargins(4, 2, 4, 2);
  auto* picture = new QLabel(statusArea_);
  picture->setPixmap(ProductPicture(48));
  row->addWidget(picture);
  auto* names = new QVBoxLayout;
  auto* product = new QLabel("pelmor", statusArea_);
  QFont bold = product->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 3);
  product->setFont(bold);
  versionLabel_ = new QLabel(kVersionLabel, statusArea_);
  versionLabel_->setObjectName("VersionLabel");
  names->addWidget(product);
  names->addWidget(versionLabel_);
  row->addLayout(names);
  auto* rows = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  auto* bottom = new QHBoxLayout;
  for (const char* name : {"LinePanel", "CountPanel"}) {
    panels_[name] = Panel(name, statusArea_);
    top->addWidget(panels_[name], 1);
  }
  // InfoPanel has stretch 2 against 1 for each of the other two, so it gets about half of the
  // bottom row.
  for (const char* name : {"InfoPanel", "TimerPanel", "MonConnPanel"}) {
    panels_[name] = Panel(name, statusArea_);
    bottom->addWidget(panels_[name], std::string(name) == "InfoPanel" ? 2 : 1);
  }
  rows->addLayout(top);
  rows->addLayout(bottom);
  row->addLayout(rows, 1);
  // The version text: the designed caption of the label followed by "-Sh".
  versionText_ = versionLabel_->text() + "-Sh";
  // versionText_ is kept as well because the About box is given the same text.
  versionLabel_->setText(versionText_);
}

// Registers the action under its name for later lookups and stores both captions for
// ApplyLanguage. Names must be unique, since a second item of the same name would replace the
// first in items_; that is why the pop-up's copies start with "pm" and the main menu's with "mi".
// A null english means the first caption serves both languages.
QAction* TForm1::AddItem(QMenu* menu, const char* name, const char* chinese, const char* english,
                         void (TForm1::*command)(), const QKeySequence& key) {
  auto* action = new QAction(QString::fromUtf8(chinese), this);
  action->setObjectName(name);
  if (!key.isEmpty()) {
    action->setShortcut(key);
    // The keys work also while the main menu is detached.
    addAction(action);
  }
  if (command) {
    connect(action, &QAction::triggered, this, command);
  } else {
    // An item without a command cannot be chosen. The two Reset items are made this way and
    // ApplyLanguage does not enable them.
    action->setEnabled(false);
  }
  menu->addAction(action);
  items_[name] = action;
  captions_[action] = {QString::fromUtf8(chinese), QString::fromUtf8(english ? english : chinese)};
  return action;
}

void TForm1::BuildMenus() {
  // A menu's own action is registered like an item, so ApplyLanguage can set its title and disable
  // mDebug as a whole.
  auto addMenu = [this](QMenu* menu, const char* name, const char* chinese, const char* english) {
    menu->setObjectName(name);
    items_[name] = menu->menuAction();
    captions_[menu->menuAction()] = {QString::fromUtf8(chinese), QString::fromUtf8(english)};
  };
  QMenu* file = menuBar()->addMenu(QString::fromUtf8("文件(&F)"));
  addMenu(file, "mFile", "文件(&F)", "&File");
  AddItem(file, "miConfigure", "打开配置文件", "&Configure", &TForm1::ConfigureCommand);
  AddItem(file, "miViewLog", "查看运行日志", "View&Log", &TForm1::ViewLogCommand);
  file->addSeparator();
  AddItem(file, "miExit", "退出(&X)", "E&xit", &TForm1::ExitCommand);
  // The title can be empty here because ApplyLanguage fills it from captions_.
  QMenu* operation = menuBar()->addMenu(QString());
  addMenu(operation, "mOperation", "操作(&O)", "&Operation");
  AddItem(operation, "miReset", "复位(&R)", "&Reset", nullptr);
  AddItem(operation, "miReload", "重新加载(&L)", "Re&load", &TForm1::ReloadCommand);
  AddItem(operation, "miHideStatus", "隐藏状态区", "HideStatus&Area", &TForm1::ToggleStatusArea);
  QMenu* debug = menuBar()->addMenu(QString());
  addMenu(debug, "mDebug", "调试(&D)", "&Debug");
  AddItem(debug, "miOpenPage", "开启...", "Open Page...", &TForm1::OpenDebugCommand);
  AddItem(debug, "miClosePage", "关闭当前页", "Close Page", &TForm1::CloseDebugPage, Qt::Key_F2);
  AddItem(debug, "miCloseAll", "关闭全部页", "Close All", &TForm1::CloseAllDebugPages);
  debug->addSeparator();
  AddItem(debug, "miStep", "单步", "Step", &TForm1::DebugStep, Qt::Key_F8);
  AddItem(debug, "miRun", "运行", "Run", &TForm1::DebugRun, Qt::Key_F9);
  AddItem(debug, "miFlush", "刷新变量列表", "Flush", &TForm1::DebugFlush, Qt::Key_F5);
  AddItem(debug, "miCallStack", "显示调用堆栈", "Call Stack...", &TForm1::DebugCallStack, Qt::Key_F4);
  AddItem(debug, "miBreakpoint", "设置(取消)断点", nullptr, &TForm1::DebugBreakpoint, Qt::Key_F6);
  QMenu* help = menuBar()->addMenu(QString());
  addMenu(help, "mHelp", "帮助(&H)", "&Help");
  AddItem(help, "miAbout", "About...", nullptr, &TForm1::AboutCommand);

  // One menu serves both the tray icon and a right click on the grid, so its items are brought up
  // to date each time it is about to show.
  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu");
  AddItem(popup_, "pmOpen", "打开(&O)", "&Open", &TForm1::ShowFromTray);
  AddItem(popup_, "pmReset", "复位(&R)", "&Reset", nullptr);
  AddItem(popup_, "pmReload", "重新加载(&L)", "Re&load", &TForm1::ReloadCommand);
  AddItem(popup_, "pmHideStatus", "隐藏状态区", "HideStatus&Area", &TForm1::ToggleStatusArea);
  popup_->addSeparator();
  AddItem(popup_, "pmConfigure", "打开配置文件", "&Configure", &TForm1::ConfigureCommand);
  AddItem(popup_, "pmViewLog", "查看运行日志", "View&Log", &TForm1::ViewLogCommand);
  popup_->addSeparator();
  AddItem(popup_, "pmOpenDebug", "Open Debug ...", nullptr, &TForm1::OpenDebugCommand);
  AddItem(popup_, "pmHangup", "Hangup", nullptr, &TForm1::HangupCommand);
  AddItem(popup_, "pmAbout", "About...", nullptr, &TForm1::AboutCommand);
  popup_->addSeparator();
  AddItem(popup_, "pmExit", "退出(&X)", "E&xit", &TForm1::ExitCommand);
  connect(popup_, &QMenu::aboutToShow, this, &TForm1::UpdatePopupItems);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area reports the click in viewport coordinates, so the viewport does the mapping;
  // mapping from the grid itself would be off by the height of the header.
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(grid_->viewport()->mapToGlobal(at)); });
}

// ---------------------------------------------------------------- start-up

int TForm1::Start(const std::string& workDir) {
  SetShell(&shell_);
  if (shell_.Start(workDir) < 0) {
    SetShell(nullptr);
    return -1;
  }
  // Set only after the shell has started, so that a refused start leaves ExitCommand and the
  // destructor with nothing to shut down.
  started_ = true;
  const TagRunCfg& cfg = RunCfg();
  if (TagMapCfg* positions = shell_.Positions()) RestorePosition(*positions);
  panels_["InfoPanel"]->setText(QString::fromStdString(shell_.InfoText()));
  panels_["LinePanel"]->setText(QString::fromStdString(shell_.LinesText()));
  if (TagMonitor* monitor = shell_.Monitor()) {
    grid_->SetMonitor(monitor);
    monitor->LayoutGrid(*grid_);
  }
  ApplyLanguage();
  CreateTray();
  // The order matters: the relay learns of the pages before the shell gets the relay as its debug
  // hooks. ClosingDown undoes these steps in reverse.
  pages_ = std::make_unique<TagCtrlPages>(debugArea_, relay_, shell_, cfg.english);
  WriteRawLog("new TagCtrlPages()...");
  relay_.SetPages(pages_.get());
  shell_.SetDebugHooks(&relay_);
  WriteRawLog("new TagCtrlPages() OK.");
  // With showForm off the window stays hidden until the tray or ShowWindow brings it up; the timer
  // runs either way.
  if (cfg.showForm) show();
  timer_.start(cfg.dispDelay);
  return 0;
}

void TForm1::ApplyLanguage() {
  const TagRunCfg& cfg = RunCfg();
  // Start calls this once, while the status area is still shown, so the "hide" caption stored for
  // the toggle items is the right one.
  for (auto& [action, caption] : captions_) action->setText(cfg.english ? caption.second : caption.first);
  // A title from the configuration wins in both languages.
  QString title = cfg.formTitle.empty() ? kWindowTitle.Pick(cfg.english) : QString::fromStdString(cfg.formTitle);
  setWindowTitle(title);
  QApplication::setApplicationDisplayName(title);
  bool debug = DebugEnabled();
  // Disabling the menu alone would not be enough: the debug shortcuts are also attached to the
  // window, so each item is disabled too.
  items_["mDebug"]->setEnabled(debug);
  for (const char* name : {"miOpenPage", "miClosePage", "miCloseAll", "miStep", "miRun", "miFlush", "miCallStack",
                           "miBreakpoint", "pmOpenDebug"}) {
    items_[name]->setEnabled(debug);
  }
  trayTip_ = kTrayNormal.Pick(cfg.english);
}

// Exactly 1 enables the debugger. Another non-zero value, such as 2, leaves it off although
// DefaultLayout still widens the fifth column.
bool TForm1::DebugEnabled() const { return RunCfg().dispSente == 1; }

void TForm1::CreateTray() {
  // Without a tray tray_ stays null, which SetTrayAlert, changeEvent and ClosingDown check before
  // using it.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(AppIcon(false), this);
  tray_->setToolTip(windowTitle().left(kTipChars));
  tray_->setContextMenu(popup_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger) ShowFromTray();
  });
  tray_->show();
}

// The default layout when "FormPos.dat" has no position: with several column
// groups the window covers its screen and the columns share its width.
void TForm1::DefaultLayout() {
  const TagRunCfg& cfg = RunCfg();
  int groups = cfg.colGroupNum;
  // With a single group the size and column widths set by the constructors stand.
  if (groups < 2) return;
  QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1031, 573);
  setGeometry(0, 0, screen.width(), screen.height());
  bool sente = cfg.dispSente != 0;
  const int first[5] = {16, 10, 10, 10, sente ? 20 : 1};
  for (int c = 0; c < 5; ++c) grid_->SetColumnWidth(c, first[c]);
  // The pixels of a group not available to its last three columns. For a 1920 pixel screen, 4
  // groups and a non-zero dispSente, each group has 480, 74 are used, and (480 - 74) / 3 gives 135
  // for each of the three.
  int used = 54 + (sente ? 20 : 0);
  int rest = (screen.width() / groups - used) / 3;
  // Many groups on a small screen can leave less than nothing: 1280 / 20 is 64, and (64 - 74) / 3
  // gives -3, so 10 is used instead.
  if (rest < 0) rest = 10;
  for (int c = 5; c < 8; ++c) grid_->SetColumnWidth(c, rest);
}

void TForm1::RestorePosition(const TagMapCfg& positions) {
  int x = positions.GetInt("WinX"), y = positions.GetInt("WinY");
  // A negative coordinate counts as no saved position, which is why SavePosition never writes one.
  if (x < 0 || y < 0) {
    DefaultLayout();
    return;
  }
  int w = positions.GetInt("WinWidth"), h = positions.GetInt("WinHeight");
  move(x, y);
  // A size that is missing or not positive keeps the current one, and so do the column widths
  // below.
  resize(w > 0 ? w : width(), h > 0 ? h : height());
  for (int c = 0; c < kColumnsPerLine; ++c) {
    int width = positions.GetInt("GridWid" + std::to_string(c));
    if (width > 0) grid_->SetColumnWidth(c, width);
  }
}

void TForm1::SavePosition(TagMapCfg& positions) {
  QRect frame = geometry();
  // A window partly beyond the left edge, say at -8, is stored as 0; a negative value would make
  // RestorePosition drop the whole saved layout.
  positions.Set("WinX", std::to_string(std::max(frame.x(), 0)));
  positions.Set("WinY", std::to_string(std::max(frame.y(), 0)));
  positions.Set("WinWidth", std::to_string(frame.width()));
  positions.Set("WinHeight", std::to_string(frame.height()));
  for (int c = 0; c < kColumnsPerLine; ++c) {
    positions.Set("GridWid" + std::to_string(c), std::to_string(grid_->GetColumnWidth(c)));
  }
}

// ---------------------------------------------------------------- timer

void TForm1::TimerTick() {
  // Signals are only noted elsewhere and acted on here, so their commands run on the window thread
  // between ticks.
  TagSignalCommand command = TakeSignalCommand();
  if (command == TagSignalCommand::kReload) ReloadCommand();
  if (command == TagSignalCommand::kExit) {
    ExitCommand();
    return;
  }
  panels_["TimerPanel"]->setText(QTime::currentTime().toString("hh:mm:ss"));
  shell_.Tick();
  // The tick itself may have begun shut-down, after which the grid and panels are left alone.
  if (isCloseing.load()) return;
  if (TagMonitor* monitor = shell_.Monitor()) {
    monitor->RefreshGrid(*grid_);
    // Colours change without a text change (a status word colours the whole
    // row): repaint what is in view.
    grid_->viewport()->update();
  }
  panels_["CountPanel"]->setText(QString::fromStdString(shell_.CountsText()));
  // The remote monitor server's connection count.
  panels_["MonConnPanel"]->setText(QString::fromStdString(shell_.MonConnText()));
}

// ---------------------------------------------------------------- commands

void TForm1::ExitCommand() {
  if (!started_) return;
  // Cleared first, because this can be reached again from the timer, a posted command, the
  // session's end or the destructor; a second call then returns at once.
  started_ = false;
  shell_.ExitCommand();
  timer_.stop();
  SetShell(nullptr);
  // closeEvent accepts this only when isCloseing is set; otherwise the window would merely be
  // hidden.
  close();
  Q_EMIT Closed();
}

void TForm1::ClosingDown() {
  WriteRawLog("delete pCtrlPages...");
  // Hooks first, then the relay's pointer, then the pages, so that nothing still refers to the
  // pages when they are deleted.
  shell_.SetDebugHooks(nullptr);
  relay_.SetPages(nullptr);
  pages_.reset();
  WriteRawLog("ModifyTrayIcon()...");
  if (tray_) {
    tray_->hide();
    // tray_ is a QPointer and becomes null here, so later alert or minimise events find no tray.
    delete tray_;
  }
}

void TForm1::ReloadCommand() {
  // No debugger page stays open across a reload.
  if (DebugEnabled() && pages_) pages_->CloseAll();
  shell_.ReloadCommand();
}

void TForm1::ToggleStatusArea() {
  statusShown_ = !statusShown_;
  statusArea_->setVisible(statusShown_);
  // The menu bar goes with the status area, so the pop-up menu's copy of this item is the way to
  // bring both back.
  menuBar()->setVisible(statusShown_);
  const TagCaption& caption = statusShown_ ? kHideStatus : kShowStatus;
  QString text = caption.Pick(RunCfg().english);
  items_["miHideStatus"]->setText(text);
  items_["pmHideStatus"]->setText(text);
}

void TForm1::HangupCommand() {
  int line = grid_->SelectedLine();
  if (line >= 0) shell_.Hangup(line);
}

void TForm1::ShowFromTray() {
  show();
  // A window hidden while minimised keeps that state, and show alone would leave it minimised.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void TForm1::UpdatePopupItems() {
  // With the debugger off, pmOpenDebug stays disabled as ApplyLanguage left it.
  if (!DebugEnabled()) return;
  int line = grid_->SelectedLine();
  items_["pmOpenDebug"]->setEnabled(line >= 0 && pages_ && pages_->CanOpen(line));
}

void TForm1::ConfigureCommand() { OpenPath("VuZirRun.cfg"); }
void TForm1::ViewLogCommand() { OpenPath(shell_.RunLogFile()); }

void TForm1::OpenPath(const std::string& path) {
  // A relative name such as the configuration file's is resolved against the process's current
  // directory.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath()));
}

void TForm1::AboutCommand() {
  TAboutForm about(versionText_, this);
  // exec runs its own event loop, so the timer keeps ticking the shell while the box is open.
  about.exec();
}

void TForm1::OpenDebugCommand() {
  int line = grid_->SelectedLine();
  if (line >= 0 && pages_) pages_->OpenPage(line);
}

void TForm1::CloseDebugPage() {
  // pages_ is null before Start has made the pages and again after ClosingDown, so each debug
  // command checks it.
  if (pages_) pages_->CloseCurrent();
}
void TForm1::CloseAllDebugPages() {
  if (pages_) pages_->CloseAll();
}
void TForm1::DebugStep() {
  if (pages_) pages_->Step();
}
void TForm1::DebugRun() {
  if (pages_) pages_->Run();
}
void TForm1::DebugFlush() {
  if (pages_) pages_->Flush();
}
void TForm1::DebugCallStack() {
  if (pages_) pages_->ShowCallStack();
}
void TForm1::DebugBreakpoint() {
  if (pages_) pages_->ToggleBreakpoint();
}

// ---------------------------------------------------------------- front end

void TForm1::ShowMessage(std::string_view caption, std::string_view text) {
  // The text is copied now because the views may no longer be valid when the posted work runs. The
  // log line is written at once, on the calling thread.
  QString c = QString::fromUtf8(caption.data(), static_cast<int>(caption.size()));
  QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  WriteLog(std::string(caption) + ": " + std::string(text));
  Post([this, c, t] {
    lastMessage_ = t;
    // The box is not modal, so the window thread goes on ticking behind it. It deletes itself when
    // closed, which also clears lastBox_.
    auto* box = new QMessageBox(QMessageBox::Critical, c, t, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    lastBox_ = box;
  });
}

void TForm1::WaitForLastMessage() {
  // The box is created by posted work and the event loop is not running yet, so pending events are
  // handled first. If no message was posted, lastBox_ is null and this returns.
  QCoreApplication::processEvents();
  if (lastBox_) lastBox_->exec();
}

// The shell posts its Exit command here too (the quit event, a script's
// Exit): once a posted command has begun shut-down, the window closes.
void TForm1::Post(std::function<void()> f) {
  post_.Post([this, f = std::move(f)] {
    f();
    // started_ keeps later posted work from exiting a second time.
    if (started_ && isCloseing.load()) ExitCommand();
  });
}

void TForm1::ShowWindow() { ShowFromTray(); }

void TForm1::SetTrayAlert(bool alert) {
  trayAlert_ = alert;
  // State and tip are updated even without a tray, so TrayTip and TrayAlert still answer
  // correctly.
  trayTip_ = (alert ? kTrayAlert : kTrayNormal).Pick(RunCfg().english);
  if (!tray_) return;
  tray_->setIcon(AppIcon(alert));
  tray_->setToolTip(trayTip_.left(kTipChars));
}

void TForm1::OpenDocument(std::string_view path) {
  // The posted work needs its own copy, as the view may not outlive this call.
  std::string p(path);
  Post([this, p] { OpenPath(p); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!isCloseing.load()) {
    // The close box only hides the window: the system runs on in the tray.
    hide();
    event->ignore();
    return;
  }
  WriteRawLog("Action = caFree;");
  event->accept();
}

// Minimised, the window lives in the tray alone (when there is a tray).
void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_) {
    // Hiding waits for the next turn of the event loop, so the state change is finished first.
    // Without a tray the window stays minimised, since nothing else could bring it back.
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

// ---------------------------------------------------------------- program

int RunWindow(int argc, char** argv, const std::string& workDir) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("墨川语音系统 运行平台"));
  // The window is often hidden while the system runs on, so closing windows must not end the
  // program; the Closed signal does that.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(AppIcon(false));
  // Declared after app so that it is destroyed first, while the QApplication its widgets need
  // still exists.
  TForm1 form;
  if (form.Start(workDir) < 0) {
    form.WaitForLastMessage();
    return -1;
  }
  // Queued, so the loop is left only after ExitCommand has returned.
  QObject::connect(&form, &TForm1::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  // The end of the desktop session shuts the system down with it.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form] { form.ExitCommand(); });
  return app.exec();
}

}  // namespace vz
