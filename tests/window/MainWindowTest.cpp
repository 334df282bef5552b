// The main window and the debugger, driven offscreen with a real shell: two
// virtual lines run small looping scripts from a temporary installation.
// One window serves every test, because shut-down is once per process.
#include <QAction>
#include <QHeaderView>
#include <QTableWidget>
#include <QScreen>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/Builtins.h"
#include "app/Closing.h"
#include "app/StatusHelpers.h"
#include "app/window/DebugDialogs.h"
#include "app/window/DebugRelay.h"
#include "app/window/Debugger.h"
#include "app/window/LineGrid.h"
#include "app/window/MainWindow.h"
#include "engine/TagTelBasic.h"
#include "lines/TagMapCfg.h"
#include "lines/TagRunCfg.h"
#include "lines/TagNvCard.h"
#include "platform/NamedEvent.h"
#include "support/TempDir.h"

namespace vz {

namespace {

constexpr const char* kConfig =
    "IS_DISP_SENTE = YES\n"
    "VIR_LINES_NUM = 3\n"
    "DISP_DELAY = 100\n"
    "LANGUAGE_TYPE = EN\n"
    "0 = idle.nvs\n"
    "1 = loop.nvs\n"
    "2 = assert.nvs\n";

constexpr const char* kIdleScript =
    "while (1)\n"
    "{\n"
    "  Sleep(0.05);\n"
    "}\n";

// Tests find statements here by their source text ("count = count + 1", "Sleep(0.02)"), and
// functions by name, so a change of wording must be made there as well. The increment directly
// precedes DispInfo, so one step from it must land at the next position.
constexpr const char* kLoopScript =
    "function inner(x)\n"
    "{\n"
    "  y = x + 1;\n"
    "  return(y);\n"
    "}\n"
    "function outer(x)\n"
    "{\n"
    "  z = inner(x);\n"
    "  return(z);\n"
    "}\n"
    "count = 0;\n"
    "while (1)\n"
    "{\n"
    "  count = count + 1;\n"
    "  DispInfo(0, count);\n"
    "  r = outer(count);\n"
    "  Sleep(0.02);\n"
    "}\n";

// Fails its assertion on every 20th pass.
constexpr const char* kAssertScript =
    "a = 0;\n"
    "while (1)\n"
    "{\n"
    "  a = a + 1;\n"
    "  Assert(a % 20);\n"
    "  Sleep(0.01);\n"
    "}\n";

// Generous: the machine is shared and runs under sanitizers.
constexpr int kWaitMs = 20000;

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void cleanupTestCase();
  void gridShowsStatusWordsInTheirColours();
  void typedKeysReachTheStatusTable();
  void menusHoldEveryItem();
  void positionsRoundTrip();
  void defaultLayoutForSeveralGroups();
  void closeBoxHidesToTheTray();
  void breakpointPausesStepAndRun();
  void callStackListsNestedFunctions();
  void autoRefreshFollowsTheRunningLine();
  void closingThePageLetsTheLineRunOn();
  void failedAssertionStopsInTheDebugger();
  // Last: it shuts the system down.
  void quitEventShutsDownAndSavesPositions();

 private:
  // Null when the shell has no drive, as is the case after the shut-down test.
  TagTelBasic* LoopScript();
  // The loop's count as the status table shows it (the line may be running).
  int LoopCount();
  // The loop's count read from its variable, once the line is parked.
  int PausedCount();
  // Finds the first operation of the given program whose source starts with the text, or returns
  // -1. Functions keep their own operations, so searching the main program never yields a
  // statement of inner or outer.
  int PositionOf(TagTelBasic& s, const std::string& source);
  QColor CellColour(int row, int col);

  // The installation directory: configuration, scripts and, after shut-down, the saved window
  // positions.
  std::unique_ptr<test::TempDir> dir_;
  // Kept apart from the installation; the quit test raises its named event through this path.
  std::unique_ptr<test::TempDir> runtime_;
  // Declared after the directories, so that it is destroyed before them if cleanupTestCase has not
  // already released it.
  std::unique_ptr<TForm1> form_;
};

// The order matters: the runtime directory is in the environment before the form exists, and the
// configuration and scripts are on disk before Start reads them.
void MainWindowTest::initTestCase() {
  RegisterAllBuiltins();
  dir_ = std::make_unique<test::TempDir>();
  runtime_ = std::make_unique<test::TempDir>();
  qputenv("VUZIR_RUNTIME_DIR", QByteArray::fromStdString(runtime_->Path()));
  test::WriteFile(*dir_ / "VuZirRun.cfg", kConfig);
  test::WriteFile(*dir_ / "idle.nvs", kIdleScript);
  test::WriteFile(*dir_ / "loop.nvs", kLoopScript);
  test::WriteFile(*dir_ / "assert.nvs", kAssertScript);
  form_ = std::make_unique<TForm1>();
  QCOMPARE(form_->Start(dir_->Path()), 0);
  QTRY_VERIFY_WITH_TIMEOUT(LoopScript() != nullptr && LoopCount() > 0, kWaitMs);
}

// Runs after the last selected test, so it also ends the program's work when the quit test was not
// among those chosen.
void MainWindowTest::cleanupTestCase() {
  form_->ExitCommand();
  form_.reset();
}

TagTelBasic* MainWindowTest::LoopScript() {
  TagTelDrive* drive = form_->Shell().Drive();
  return drive ? drive->Line(1)->Script() : nullptr;
}

// Reads the text that DispInfo put in the status table, so it can be called while the script runs.
// It may lag behind the variable by one pass, because the increment comes before the display.
int MainWindowTest::LoopCount() {
  std::string shown = form_->Shell().Monitor()->GetText(1, 5);
  return shown.empty() ? -1 : std::stoi(shown);
}

// Reads the variable itself, which is only done through ReadWhilePaused. That call reports false
// until the line is parked, so it is retried after each 50 ms wait, at most 400 times; -1 means it
// never succeeded. qWait keeps the window's events flowing meanwhile.
int MainWindowTest::PausedCount() {
  int n = -1;
  TagTelBasic* s = LoopScript();
  auto read = [&] { return s->ReadWhilePaused([&] { n = s->FindVar("count")->ToInt(); }); };
  for (int waited = 0; !read() && waited < kWaitMs; waited += 50) QTest::qWait(50);
  return n;
}

int MainWindowTest::PositionOf(TagTelBasic& s, const std::string& source) {
  for (const auto& op : s.Operations()) {
    // rfind with start 0 can match only at the beginning, so "count = count + 1" matches "count =
    // count + 1;" but not "r = outer(count);".
    if (op->source.rfind(source, 0) == 0) return op->position;
  }
  return -1;
}

QColor MainWindowTest::CellColour(int row, int col) {
  TagLineGrid* grid = form_->Grid();
  // The model does not count the header row, hence row - 1.
  QRect cell = grid->visualRect(grid->model()->index(row - 1, col));
  // Only the cell: Qt converts a large grab on its worker threads, whose
  // hand-overs ThreadSanitizer cannot see inside the uninstrumented library.
  QImage image = grid->viewport()->grab(cell).toImage();
  // Right of the text, inside the cell.
  return image.pixelColor(image.width() - 3, image.height() / 2);
}

void MainWindowTest::gridShowsStatusWordsInTheirColours() {
  TagLineGrid* grid = form_->Grid();
  QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(grid->CellText(2, kColStatus)), QString("Running"), kWaitMs);
  QCOMPARE(QString::fromStdString(grid->CellText(0, kColKeys)), QString("Keys"));
  QCOMPARE(CellColour(2, kColStatus), QColor(255, 255, 255));
  // Words that are not Running keep their colours while the line runs
  // statements; each counts as a bad line for the tray.
  struct Row {
    const char* word;
    const char* shown;
    QColor background;
  };
  // The first word is what the status table stores, the second what the grid shows for it in
  // English.
  const Row rows[] = {{"已停止", "End", QColor(255, 0, 128)}, {"初始化失败", "InitErr", QColor(255, 0, 0)}};
  for (const Row& row : rows) {
    SetLineStatus(0, row.word);
    // The grid follows the table with a delay, so the text is awaited first; the colours are then
    // compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(grid->CellText(1, kColStatus)), QString(row.shown), kWaitMs);
    QCOMPARE(CellColour(1, kColStatus), row.background);
    QCOMPARE(CellColour(1, kColLine), row.background);
    QTRY_VERIFY_WITH_TIMEOUT(form_->TrayAlert(), kWaitMs);
    QCOMPARE(form_->TrayTip(), QString("Err: Lines Block or Quit!"));
  }
  // Puts the Running word back, both to see the alert cleared and so that later tests start
  // without a bad line.
  SetLineStatus(0, "运行");
  QTRY_VERIFY_WITH_TIMEOUT(!form_->TrayAlert(), kWaitMs);
  QCOMPARE(form_->TrayTip(), QString("Nerovalle CTI Server"));
  QCOMPARE(CellColour(1, kColStatus), QColor(255, 255, 255));
}

void MainWindowTest::typedKeysReachTheStatusTable() {
  TagLineGrid* grid = form_->Grid();
  TagMonitor* monitor = form_->Shell().Monitor();
  monitor->ClearKeys(0);
  QModelIndex keys = grid->model()->index(0, kColKeys);
  // Two separate edits show that a later one adds to the keys already waiting instead of replacing
  // them.
  for (const char* typed : {"12", "3#"}) {
    grid->setCurrentIndex(keys);
    grid->edit(keys);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(keys));
    QVERIFY(editor);
    // Moves the caret to the end and drops any selection, so that typing extends the text in the
    // editor.
    editor->end(false);
    QTest::keyClicks(editor, typed);
    // What the delegate does when the operator ends the edit.
    Q_EMIT grid->itemDelegate()->commitData(editor);
    Q_EMIT grid->itemDelegate()->closeEditor(editor);
  }
  QCOMPARE(QString::fromStdString(monitor->GetKeys(0)), QString("123#"));
  // Taking two keys removes them from the front: "123#" gives "12" and leaves "3#", which the grid
  // must then show.
  QCOMPARE(QString::fromStdString(form_->Shell().TakeKeys(0, 2)), QString("12"));
  QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(grid->CellText(1, kColKeys)), QString("3#"), kWaitMs);
  // Not a Keys cell: it takes no typing.
  QVERIFY(!(grid->model()->flags(grid->model()->index(0, kColStatus)) & Qt::ItemIsEditable));
}

void MainWindowTest::menusHoldEveryItem() {
  struct Row {
    const char* name;
    const char* caption;
    bool enabled;
    QKeySequence key;
  };
  // An item's name, caption, initial enabled state and shortcut; {} stands for no shortcut. The
  // main menu and the popup menu have separate items even where their captions agree.
  const Row rows[] = {
      {"mFile", "&File", true, {}},
      {"miConfigure", "&Configure", true, {}},
      {"miViewLog", "View&Log", true, {}},
      {"miExit", "E&xit", true, {}},
      {"mOperation", "&Operation", true, {}},
      {"miReset", "&Reset", false, {}},
      {"miReload", "Re&load", true, {}},
      {"miHideStatus", "HideStatus&Area", true, {}},
      {"mDebug", "&Debug", true, {}},
      {"miOpenPage", "Open Page...", true, {}},
      {"miClosePage", "Close Page", true, Qt::Key_F2},
      {"miCloseAll", "Close All", true, {}},
      {"miStep", "Step", true, Qt::Key_F8},
      {"miRun", "Run", true, Qt::Key_F9},
      {"miFlush", "Flush", true, Qt::Key_F5},
      {"miCallStack", "Call Stack...", true, Qt::Key_F4},
      {"miBreakpoint", "设置(取消)断点", true, Qt::Key_F6},
      {"mHelp", "&Help", true, {}},
      {"miAbout", "About...", true, {}},
      {"pmOpen", "&Open", true, {}},
      {"pmReset", "&Reset", false, {}},
      {"pmReload", "Re&load", true, {}},
      {"pmHideStatus", "HideStatus&Area", true, {}},
      {"pmConfigure", "&Configure", true, {}},
      {"pmViewLog", "View&Log", true, {}},
      {"pmOpenDebug", "Open Debug ...", true, {}},
      {"pmHangup", "Hangup", true, {}},
      {"pmAbout", "About...", true, {}},
      {"pmExit", "E&xit", true, {}},
  };
  for (const Row& row : rows) {
    QAction* item = form_->Item(row.name);
    QVERIFY2(item, row.name);
    QCOMPARE(item->text(), QString::fromUtf8(row.caption));
    QVERIFY2(item->isEnabled() == row.enabled, row.name);
    QCOMPARE(item->shortcut(), row.key);
  }
  QCOMPARE(form_->VersionText(), QString("Ver2.41-Sh"));
  QCOMPARE(form_->windowTitle(), QString("Nerovalle CTI Server"));
  // "Open Debug ..." needs a selected line without a page.
  form_->Grid()->setCurrentCell(1, 0);
  // The item's state is brought up to date by this call, so it is made again after the page opens.
  form_->UpdatePopupItems();
  QVERIFY(form_->Item("pmOpenDebug")->isEnabled());
  QVERIFY(form_->Pages()->OpenPage(1));
  form_->UpdatePopupItems();
  QVERIFY(!form_->Item("pmOpenDebug")->isEnabled());
  form_->Pages()->CloseAll();
  // Hiding the status area offers showing it again.
  form_->ToggleStatusArea();
  QCOMPARE(form_->Item("miHideStatus")->text(), QString("DispStatus&Area"));
  QVERIFY(!form_->StatusAreaShown());
  // Toggling a second time shows the area again for the tests that follow.
  form_->ToggleStatusArea();
  QCOMPARE(form_->Item("pmHideStatus")->text(), QString("HideStatus&Area"));
}

void MainWindowTest::positionsRoundTrip() {
  test::TempDir dir;
  std::string file = dir / "FormPos.dat";
  form_->resize(800, 400);
  form_->Grid()->SetColumnWidth(4, 150);
  {
    // The writer lives only in this block, so the map below gets its values from the file and not
    // from shared memory.
    TagMapCfg saved(file);
    form_->SavePosition(saved);
    QCOMPARE(saved.Write(), 0);
  }
  TagMapCfg read(file);
  QCOMPARE(read.Count(), 12);
  QCOMPARE(read.GetInt("WinWidth"), 800);
  QCOMPARE(read.GetInt("GridWid4"), 150);
  // Moves away from the saved values first; otherwise the comparisons would pass even if
  // RestorePosition did nothing.
  form_->resize(600, 300);
  form_->Grid()->SetColumnWidth(4, 99);
  form_->RestorePosition(read);
  QCOMPARE(form_->width(), 800);
  QCOMPARE(form_->height(), 400);
  QCOMPARE(form_->Grid()->GetColumnWidth(4), 150);
}

void MainWindowTest::defaultLayoutForSeveralGroups() {
  TagRunCfg& cfg = RunCfg();
  const int groups = cfg.colGroupNum;
  // Changes the program's shared configuration. It is put back before the first QCOMPARE, because
  // a failing QCOMPARE returns at once and would leave three groups set for later tests.
  cfg.colGroupNum = 3;
  // A map without entries makes RestorePosition fall back to the default layout.
  TagMapCfg none(*dir_ / "missing.dat");
  form_->RestorePosition(none);
  cfg.colGroupNum = groups;
  QRect screen = form_->screen()->geometry();
  QCOMPARE(form_->geometry().width(), screen.width());
  const int widths[5] = {16, 10, 10, 10, 20};
  for (int c = 0; c < 5; ++c) QCOMPARE(form_->Grid()->GetColumnWidth(c), widths[c]);
  // Each group gets an equal share of the screen and divides it among three columns after 74 is
  // taken off. With a screen 800 wide: 800 / 3 = 266, 266 - 74 = 192, 192 / 3 = 64.
  const int rest = (screen.width() / 3 - 74) / 3;
  for (int c = 5; c < 8; ++c) QCOMPARE(form_->Grid()->GetColumnWidth(c), rest);
}

void MainWindowTest::closeBoxHidesToTheTray() {
  form_->show();
  // close() returns false because the window refuses the close event and hides instead. The count
  // must keep rising while it is hidden.
  QVERIFY(!form_->close());
  QVERIFY(form_->isHidden());
  const int before = LoopCount();
  QTRY_VERIFY_WITH_TIMEOUT(LoopCount() > before, kWaitMs);
  form_->ShowFromTray();
  QVERIFY(form_->isVisible());
}

void MainWindowTest::breakpointPausesStepAndRun() {
  TagCtrlPages* pages = form_->Pages();
  QVERIFY(pages->OpenPage(1));
  // A line has at most one page, so a second request for it is refused.
  QVERIFY(!pages->OpenPage(1));
  TagPage* page = pages->CurrentPage();
  QVERIFY(page && page->Line() == 1);
  TagTelBasic* s = LoopScript();
  const int pos = PositionOf(*s, "count = count + 1");
  QVERIFY(pos >= 0);
  // A null function selects the main program's tree.
  page->ToggleBreakpoint(page->Node(nullptr, pos));
  // The position is checked together with the flag, so a pause at another statement does not
  // count.
  QTRY_VERIFY_WITH_TIMEOUT(s->runState.pause.load() && s->CurrentPosition() == pos, kWaitMs);
  // The breakpoint holds the line before the increment, so this is the count of the previous pass.
  const int before = PausedCount();
  // The pause is shown: the node is marked and the grid holds "count".
  QTRY_COMPARE_WITH_TIMEOUT(page->MainTree()->currentItem(), page->Node(nullptr, pos), kWaitMs);
  // The grid is filled from the paused line, once the pause reaches the window.
  QTRY_VERIFY_WITH_TIMEOUT(!page->MainGrid()->findItems("count", Qt::MatchExactly).isEmpty(), kWaitMs);

  pages->Step();
  QTRY_COMPARE_WITH_TIMEOUT(s->CurrentPosition(), pos + 1, kWaitMs);
  // Gives a line that failed to stop the time to show it: with a 20 ms sleep per pass, 300 ms
  // would allow many further increments.
  QTest::qWait(300);
  QCOMPARE(PausedCount(), before + 1);
  QCOMPARE(s->CurrentPosition(), pos + 1);

  // The breakpoint stops the next pass before its statement runs.
  pages->Run();
  // Until the line moves it is still paused at pos + 1, so this cannot be satisfied by the old
  // pause.
  QTRY_VERIFY_WITH_TIMEOUT(s->runState.pause.load() && s->CurrentPosition() == pos, kWaitMs);
  // No increment has run since the step. If before was 7, the step made it 8, and it is still 8 at
  // this stop.
  QCOMPARE(PausedCount(), before + 1);
  // The second toggle removes the breakpoint. It has to come before Run, or the line would stop
  // again on its next pass.
  page->ToggleBreakpoint(page->Node(nullptr, pos));
  pages->Run();
  QTRY_VERIFY_WITH_TIMEOUT(LoopCount() > before + 3, kWaitMs);
}

void MainWindowTest::callStackListsNestedFunctions() {
  TagPage* page = form_->Pages()->CurrentPage();
  QVERIFY(page);
  TagTelBasic* s = LoopScript();
  TagTelBasic* inner = nullptr;
  for (const auto& f : s->Functions()) {
    if (f->Program().flowName == "inner") inner = f.get();
  }
  QVERIFY(inner);
  page->ToggleBreakpoint(page->Node(inner, 0));
  QTRY_VERIFY_WITH_TIMEOUT(s->runState.pause.load() && s->runState.currentFunction.load() == inner, kWaitMs);
  TCallStackForm form(form_.get());
  form.Fill(form_->Relay().CallStack(1));
  QCOMPARE(form.CallTree()->topLevelItemCount(), 2);
  QCOMPARE(form.CallTree()->topLevelItem(0)->text(0), QString("inner"));
  QCOMPARE(form.CallTree()->topLevelItem(1)->text(0), QString("outer"));
  QVERIFY(!form.Grid()->findItems("x", Qt::MatchExactly).isEmpty());
  // The number title sorts descending first, then back to declaration order.
  QTableWidget* grid = form.Grid();
  QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("No."));
  const QString firstNo = grid->item(0, 0)->text();
  const QString lastNo = grid->item(grid->rowCount() - 1, 0)->text();
  Q_EMIT grid->horizontalHeader()->sectionClicked(0);
  QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString::fromUtf8("No↓"));
  QCOMPARE(grid->item(0, 0)->text(), lastNo);
  Q_EMIT grid->horizontalHeader()->sectionClicked(0);
  QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString::fromUtf8("No↑"));
  QCOMPARE(grid->item(0, 0)->text(), firstNo);
  QCOMPARE(grid->horizontalHeaderItem(1)->text(), QString("Name"));
  TVarViewForm view("Function Var Display", inner, "x", form_.get());
  QCOMPARE(view.NoteText(), QString::fromUtf8("参数"));
  QVERIFY(view.TypeText().startsWith(QString::fromUtf8("参数: ")));
}

void MainWindowTest::autoRefreshFollowsTheRunningLine() {
  TagCtrlPages* pages = form_->Pages();
  TagPage* page = pages->CurrentPage();
  TagTelBasic* s = LoopScript();
  // The line is still paused inside inner from the previous test, so this pointer is not null.
  TagTelBasic* inner = s->runState.currentFunction.load();
  QVERIFY(page && inner);
  page->ToggleBreakpoint(page->Node(inner, 0));
  // Clears both selections, so a current item seen later must have been set by the automatic
  // refresh.
  page->MainTree()->setCurrentItem(nullptr);
  page->FunctionTree()->setCurrentItem(nullptr);
  pages->SetAutoRefresh(true);
  pages->Run();
  // The loop spends much of its time sleeping, so a refresh is likely to find it at this
  // statement.
  const int sleepPos = PositionOf(*s, "Sleep(0.02)");
  QTRY_VERIFY_WITH_TIMEOUT(page->MainTree()->currentItem() == page->Node(nullptr, sleepPos), kWaitMs);
  pages->SetAutoRefresh(false);
  // Stop again inside the function (for the next test too): the pause
  // marks the function's statement.
  page->ToggleBreakpoint(page->Node(inner, 0));
  QTRY_VERIFY_WITH_TIMEOUT(s->runState.pause.load() && s->runState.currentFunction.load() == inner, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(page->FunctionTree()->currentItem() == page->Node(inner, 0), kWaitMs);
}

void MainWindowTest::closingThePageLetsTheLineRunOn() {
  TagTelBasic* s = LoopScript();
  // The previous test must have left the line paused; otherwise the rising count below would prove
  // nothing about closing the page.
  QVERIFY(s->runState.pause.load());
  form_->Pages()->CloseCurrent();
  QCOMPARE(form_->Pages()->PageCount(), 0);
  const int before = LoopCount();
  QTRY_VERIFY_WITH_TIMEOUT(LoopCount() > before + 2, kWaitMs);
  // Looks through all statements, in the functions and in the main program, because the breakpoint
  // still set at this point is in inner and not in the main program.
  for (const auto& f : s->Functions()) {
    for (const auto& op : f->Operations()) QVERIFY(!f->BreakpointAt(*op));
  }
  for (const auto& op : s->Operations()) QVERIFY(!s->BreakpointAt(*op));
}

void MainWindowTest::failedAssertionStopsInTheDebugger() {
  TagCtrlPages* pages = form_->Pages();
  TagTelBasic* s = form_->Shell().Drive()->Line(2)->Script();
  QVERIFY(s);
  // The script has been running since the start, but without a page a failed assertion does not
  // hold the line.
  QVERIFY(!s->runState.pause.load());
  QVERIFY(pages->OpenPage(2));
  // With the page open the next failure pauses it. The assertion fails when a reaches 20, 40 and
  // so on, so this takes at most about twenty passes.
  QTRY_VERIFY_WITH_TIMEOUT(s->runState.pause.load(), kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(form_->LastMessage().startsWith("Assert Failed: line="), kWaitMs);
  pages->CloseCurrent();
  QTRY_VERIFY_WITH_TIMEOUT(!s->runState.pause.load(), kWaitMs);
}

void MainWindowTest::quitEventShutsDownAndSavesPositions() {
  // Leaves a page open on purpose, so that shut-down has to deal with one.
  QVERIFY(form_->Pages()->OpenPage(1));
  // Must listen before the event is set, or the signal could be missed.
  QSignalSpy closed(form_.get(), &TForm1::Closed);
  QVERIFY(TagNamedEvent(runtime_->Path(), "VuZir Quit").Set());
  QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWaitMs);
  QVERIFY(isCloseing.load());
  QVERIFY(form_->Pages() == nullptr);
  QVERIFY(form_->Shell().Drive() == nullptr);
  QVERIFY(form_->isHidden());
  // Shut-down writes the positions into the installation directory; the width must agree with the
  // form, which still exists though hidden.
  TagMapCfg saved(*dir_ / "FormPos.dat");
  QCOMPARE(saved.Count(), 12);
  QCOMPARE(saved.GetInt("WinWidth"), form_->width());
}

}  // namespace vz

// The class is declared in a source file, so its generated meta-object code has to be included
// here too.
QTEST_MAIN(vz::MainWindowTest)
#include "MainWindowTest.moc"
