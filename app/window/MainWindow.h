// TForm1: the main window of the platform. It is the Qt front end of the
// shell (TagShellApp): it owns the shell, calls its tick from a QTimer
// every DISP_DELAY milliseconds, shows the status area, the status grid
// (TagLineGrid), the main and pop-up menus, the tray icon and the debug
// area with the debugger's pages (TagCtrlPages).
//
// Everything here runs on the window thread. Line threads reach the window
// only through TagFrontEnd::ShowMessage/Post/OpenDocument and the debug
// relay, which queue the work for the window thread and never wait for it.
#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <string>

#include "app/TagShellApp.h"
#include "app/window/DebugRelay.h"

class QMenu;
class QAction;
class QFrame;
class QMessageBox;
class QWidget;

namespace vz {

class TagLineGrid;
class TagCtrlPages;

class TForm1 : public QMainWindow, public TagFrontEnd {
  Q_OBJECT
 public:
  TForm1();
  ~TForm1() override;

  // Start-up in workDir: the shell's start, the layout, the captions, the
  // tray icon, the timer. Returns 0, -1 when another instance runs.
  int Start(const std::string& workDir);

  TagShellApp& Shell() { return shell_; }
  TagLineGrid* Grid() const { return grid_; }
  TagCtrlPages* Pages() const { return pages_.get(); }
  TagDebugRelay& Relay() { return relay_; }
  QMenu* PopupMenu() const { return popup_; }
  // The menu item of the given object name ("miStep", "pmHangup", ...).
  QAction* Item(const char* name) const;
  // The tray's tip and alert state (kept also when no tray is available).
  const QString& TrayTip() const { return trayTip_; }
  bool TrayAlert() const { return trayAlert_; }
  bool StatusAreaShown() const { return statusShown_; }
  const QString& VersionText() const { return versionText_; }
  // The text of the panel of the given object name.
  QString PanelText(const char* name) const;
  // The last message box text (tests), and how many were shown.
  const QString& LastMessage() const { return lastMessage_; }

  // Window position and column widths into and out of "FormPos.dat".
  void SavePosition(TagMapCfg& positions) override;
  void RestorePosition(const TagMapCfg& positions);

  // ---- commands ----
  void TimerTick();
  void ExitCommand();
  void ReloadCommand();
  void ToggleStatusArea();
  void HangupCommand();
  void ShowFromTray();
  void UpdatePopupItems();

  // ---- TagFrontEnd ----
  void ShowMessage(std::string_view caption, std::string_view text) override;
  void Post(std::function<void()> f) override;
  void ShowWindow() override;
  void SetTrayAlert(bool alert) override;
  void OpenDocument(std::string_view path) override;
  void ClosingDown() override;

 Q_SIGNALS:
  // Shut-down has ended; the program leaves its event loop.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildStatusArea();
  void BuildMenus();
  QAction* AddItem(QMenu* menu, const char* name, const char* chinese, const char* english,
                   void (TForm1::*command)(), const QKeySequence& key = {});
  void ApplyLanguage();
  void CreateTray();
  void DefaultLayout();
  void OpenPath(const std::string& path);
  void ConfigureCommand();
  void ViewLogCommand();
  void AboutCommand();
  void OpenDebugCommand();
  void CloseDebugPage();
  void CloseAllDebugPages();
  void DebugStep();
  void DebugRun();
  void DebugFlush();
  void DebugCallStack();
  void DebugBreakpoint();
  bool DebugEnabled() const;

  TagShellApp shell_{this};
  // Before the relay, which posts through it.
  TagWindowPost post_;
  TagDebugRelay relay_;
  QWidget* statusArea_ = nullptr;
  QLabel* versionLabel_ = nullptr;
  std::map<std::string, QLabel*> panels_;
  TagLineGrid* grid_ = nullptr;
  QWidget* debugArea_ = nullptr;
  std::unique_ptr<TagCtrlPages> pages_;
  QMenu* popup_ = nullptr;
  std::map<std::string, QAction*> items_;
  // Captions of the items whose language is applied after the
  // configuration is read: object name -> Chinese, English.
  std::map<QAction*, std::pair<QString, QString>> captions_;
  QPointer<QSystemTrayIcon> tray_;
  QTimer timer_;
  QString trayTip_;
  bool trayAlert_ = false;
  bool statusShown_ = true;
  bool started_ = false;
  QString versionText_;
  QString lastMessage_;
  QPointer<QMessageBox> lastBox_;

 public:
  // Shows the last message box modally (the refused second start).
  void WaitForLastMessage();
};

// Runs the window front end: returns the process exit code.
int RunWindow(int argc, char** argv, const std::string& workDir);

}  // namespace vz
