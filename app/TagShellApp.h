// The application shell without its window: start-up, the timer tick, the
// reload command and the Exit command, and the engine's view of the shell
// (status display, keys, message boxes, quit requests).
//
// A front end (the Qt window, or the console of `vuzir --headless`) owns one
// TagShellApp, calls Tick() every DISP_DELAY milliseconds on its own thread,
// and runs the commands it posts (quit, reload) on that same thread. Line
// threads reach the shell only through the TagShell hooks, which never
// block on the front end.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/MetricsServer.h"
#include "app/TagMonitor.h"
#include "app/TagRemoteCtrl.h"
#include "app/TagWriteLog.h"
#include "engine/Host.h"
#include "lines/TagMapCfg.h"
#include "lines/TagRunCfg.h"
#include "lines/TagTelDrive.h"
#include "platform/InstanceLock.h"
#include "platform/NamedEvent.h"
#include "platform/Thread.h"

namespace vz {

// What the shell asks of the front end that shows it.
class TagFrontEnd {
 public:
  virtual ~TagFrontEnd() = default;
  // A message box; called from any thread, must not block it.
  virtual void ShowMessage(std::string_view caption, std::string_view text) = 0;
  // Runs f on the front end's thread (the shell's own commands: quit, reload).
  virtual void Post(std::function<void()> f) = 0;
  // Bring the window up (a second start of the program asked for it).
  virtual void ShowWindow() {}
  // The tray icon's normal or alert state.
  virtual void SetTrayAlert(bool) {}
  // Saves the window position into the position store before shut-down.
  virtual void SavePosition(TagMapCfg&) {}
  // Opens a document for the user.
  virtual void OpenDocument(std::string_view) {}
  // Shut-down has begun and no tick runs: close what the front end shows
  // on top of the lines (debugger pages, tray icon) before the position is
  // saved and the lines are stopped.
  virtual void ClosingDown() {}
};

// The debugger's view of the lines. Called on line threads (except
// IsDebugging, which any thread may call); implementations hand the work
// to their own thread and never block the caller.
class TagDebugHooks {
 public:
  virtual ~TagDebugHooks() = default;
  virtual bool IsDebugging(int line) = 0;
  // Cheap (atomics only): whether StatementRunning wants this line's
  // statements; asked before each statement.
  virtual bool FollowsStatements(int line) = 0;
  // A statement of the main script or of one of its functions is about to run.
  virtual void StatementRunning(TagTelBasic& main, const TagOper& op) = 0;
  virtual void Paused(TagTelBasic& main) = 0;
  virtual void FunctionChanged(TagTelBasic& main, TagTelBasic* function) = 0;
};

class TagShellApp : public TagShell {
 public:
  explicit TagShellApp(TagFrontEnd* front) : TagShell(true), front_(front) {}
  ~TagShellApp() override;

  // Start of the process and creation of the run objects. Returns 0; -1 when
  // another instance runs (it is asked to show itself); -2 when the working
  // directory cannot be entered.
  int Start(const std::string& workDir);
  // One timer tick.
  void Tick();
  // The reload command.
  void ReloadCommand();
  // The Exit command: shut-down in order. Safe to call twice.
  void ExitCommand();
  // Hangs up a line's call (the window's pop-up menu and the console).
  bool Hangup(int line);
  // The keys the operator types for a virtual line.
  void TypeKeys(int line, std::string_view keys);

  TagMonitor* Monitor() { return monitor_.get(); }
  TagTelDrive* Drive() { return drive_.get(); }
  TagMapCfg* Positions() { return positions_.get(); }
  const std::string& CountsText() const { return countsText_; }
  const std::string& LinesText() const { return linesText_; }
  const std::string& InfoText() const { return infoText_; }
  // The remote monitor server's state for MonConnPanel; empty when it does not listen.
  std::string MonConnText() const { return remoteCtrl_ ? remoteCtrl_->ConnText() : std::string(); }
  TagRemoteCtrl* RemoteCtrl() { return remoteCtrl_.get(); }
  // The run log's current file; LOG_FILE when there is no log writer.
  std::string RunLogFile() const;
  bool Closing() const;
  // The debugger (nullptr: none). The hooks must outlive the line threads.
  void SetDebugHooks(TagDebugHooks* hooks) { debug_.store(hooks); }

  // ---- TagShell ----
  void SetLineStatus(int line, std::string_view text) override;
  void SetLineScript(int line, std::string_view text) override;
  void SetLineInfo(int line, int index, std::string_view text) override;
  void SetLineUserColors(int line, int font, int background) override;
  void ShowLineKeys(int line, std::string_view keys) override;
  void ShowRunLine(int line, const TagOper& op) override;
  void ShowMessage(std::string_view caption, std::string_view text) override;
  void OpenDocument(std::string_view path) override;
  void RequestQuit() override;
  std::string PeekKeys(int line) override;
  std::string TakeKeys(int line, int n) override;
  void SetKeys(int line, std::string_view keys) override;
  void OnPaused(TagTelBasic& script) override;
  bool IsDebugging(int line) override;
  void OnFunctionChanged(TagTelBasic& main, TagTelBasic* function) override;

 private:
  void Create();
  void CreateRemoteCtrl();
  void DispMonitor();
  void TickLine(int line, int* badLines);
  // The thread that acts on the named events as they are set.
  void WatchNamedEvents();
  void StopEventWatch();
  void UpdateCounts();
  void StartMetrics();
  // Destroys the drive, and with it the line threads, before clearing the
  // pointer to it.
  void DestroyDrive();

  TagFrontEnd* front_;
  std::unique_ptr<TagInstanceLock> instance_;
  std::unique_ptr<TagNamedEvent> quitEvent_, showEvent_;
  std::unique_ptr<TagNamedEventWatch> eventWatch_;
  TagThread eventWatchThread_;
  std::unique_ptr<TagWriteLog> log_;
  std::unique_ptr<TagMapCfg> positions_;
  std::unique_ptr<TagTelDrive> drive_;
  std::unique_ptr<TagMonitor> monitor_;
  std::unique_ptr<TagRemoteCtrl> remoteCtrl_;
  std::unique_ptr<TagMetricsServer> metrics_;
  TagThread mainRunThread_;
  std::atomic<bool> timerBusy_{false};
  std::atomic<bool> quitPosted_{false};
  std::atomic<TagDebugHooks*> debug_{nullptr};
  int lastBadLines_ = 0;
  std::string countsText_, linesText_, infoText_;
  std::mutex reloadLock_;
  TagThread reloadThread_;
};

}  // namespace vz
