#include "app/TagShellApp.h"

#include <unistd.h>

#include <ctime>

#include "app/Closing.h"
#include "app/LogRouter.h"
#include "app/ServiceNotify.h"
#include "app/StatusHelpers.h"
#include "engine/TagOper.h"
#include "lines/TagShDrive.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/RuntimeDir.h"
#include "platform/SoundDevice.h"
#include "services/SysFacts.h"

namespace vz {

namespace {

constexpr const char* kCfgFile = "VuZirRun.cfg";
constexpr const char* kVersionText = "Ver2.41-Sh";

std::string LocalTimeText(const char* fmt) {
  std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 print as 2025-1.
  return Format(fmt, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

TagShellApp::~TagShellApp() {
  ExitCommand();
  StopEventWatch();  // ExitCommand may have run before, or in another shell of this process
}

void TagShellApp::StopEventWatch() {
  // Must not run on the watch thread, which would then join itself. There is no watch when Start
  // stopped at the instance lock.
  if (eventWatch_) eventWatch_->Cancel();
  eventWatchThread_.Join();
}

bool TagShellApp::Closing() const { return isCloseing.load(); }

// Returns -1 when another process holds the instance lock and -2 when the working directory cannot
// be used. A drive that fails to initialise still gives 0: the shell then runs without lines or
// table, which is why later methods test drive_ and monitor_.
int TagShellApp::Start(const std::string& workDir) {
  InstallLogRouter();
  std::string runtime = RuntimeDir();
  instance_ = std::make_unique<TagInstanceLock>(runtime);
  if (!instance_->TryAcquire()) {
    front_->ShowMessage("墨川自动语音系统平台", "程序已经启动！");
    // The running process has a watch on this event and brings its window to the front.
    TagNamedEvent(runtime, "VuZir Show").Set();
    SleepMs(130);
    return -1;
  }
  quitEvent_ = std::make_unique<TagNamedEvent>(runtime, "VuZir Quit");
  showEvent_ = std::make_unique<TagNamedEvent>(runtime, "VuZir Show");
  // Events left set by a process that crashed must not act on this one.
  quitEvent_->Reset();
  showEvent_->Reset();
  eventWatch_ = std::make_unique<TagNamedEventWatch>(runtime);
  eventWatchThread_.Start([this] { WatchNamedEvents(); });
  // Comes before the configuration is read, because the configuration and position files have
  // relative names. An empty workDir keeps the current directory.
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
    front_->ShowMessage("Nerovalle System", Format("Cannot use the working directory %s", workDir.c_str()));
    return -2;
  }
  TagRunCfg& cfg = RunCfg();
  ReadRunCfg(kCfgFile, &cfg);
  if (!cfg.codePage.empty() && !SetSystemCodePage(cfg.codePage)) {
    WriteRawLog(Format("CODE_PAGE %s is unknown", cfg.codePage.c_str()));
  }
  SetSoundDeviceChoice(cfg.soundDevice);
  log_ = std::make_unique<TagWriteLog>(cfg.logFile, static_cast<uint32_t>(cfg.logSize), cfg.immediateLog != 0,
                                       cfg.writeLog <= 0);
  AttachRunLog(log_.get());
  positions_ = std::make_unique<TagMapCfg>("FormPos.dat");
  SetVersionText(kVersionText);
  StartMetrics();
  Create();
  WriteRawLog("InitSystem() OK.");
  return 0;
}

void TagShellApp::Create() {
  TagRunCfg& cfg = RunCfg();
  // With IS_DISP_SENTE off no statement is shown and no debugger follows
  // one: the lines need not report every statement.
  SetShowsRunLines(cfg.dispSente != 0);
  drive_ = std::make_unique<TagTelDrive>(kCfgFile, &cfg);
  SetLogLevel(cfg.writeLog);
  if (drive_->initResult.load() < 0) {
    int32_t status = drive_->initResult.load();
    drive_.reset();
    SleepMs(600);
    infoText_ = Format(cfg.english ? "Initialize failed. return : %d" : "初始化系统失败: 返回值=%d", status);
    front_->ShowMessage("Nerovalle System", infoText_);
    // Up without lines, as the window would be: systemd must not wait for more.
    NotifyReady(infoText_);
    return;
  }
  SetCardSerialText(CardSerialNumberText());
  infoText_ = LocalTimeText("%d-%d-%d %02d:%02d:%02d");
  TagLineGroups groups;
  int32_t total = drive_->LineCounts(&groups);
  linesText_ = Format(cfg.english ? "Lines:%d: Ex:%d, In:%d, Vir:%d, Ip:%d" : "总线数:%d: 外:%d, 内:%d, 虚:%d, Ip:%d",
                      total, groups.external, groups.internal, groups.virtualLines, groups.ip);
  WriteLog("TagMonitor()...");
  TagMonitorSettings settings;
  settings.english = cfg.english;
  settings.colGroups = cfg.colGroupNum;
  settings.dispMode = cfg.dispSente;
  settings.dispTalkTime = cfg.dispTalkTime != 0;
  settings.titles[0] = cfg.title1;
  settings.titles[1] = cfg.title2;
  settings.titles[2] = cfg.title3;
  monitor_ = std::make_unique<TagMonitor>(drive_->LineCount(), settings);
  pMonitor.store(monitor_.get());
  WriteLog("TagMonitor() OK.");
  CreateRemoteCtrl();
  DispMonitor();
  WriteTraceLog("DispMonitor().");
  mainRunThread_.Start([this] {
    WriteTraceLog("MainRunThread()...");
    drive_->LoadAllLines(kCfgFile);
    drive_->WaitAllLinesLoaded([] { return isCloseing.load(); });
    if (!isCloseing.load()) NotifyReady(linesText_);
  });
  WriteRawLog("Create : MainRunThread..");
}

void TagShellApp::CreateRemoteCtrl() {
  TagRunCfg& cfg = RunCfg();
  TagRemoteSettings settings;
  settings.port = cfg.monitorPort;
  settings.maxConnections = cfg.monitorMaxConn;
  settings.allow = cfg.monitorAllow;
  settings.english = cfg.english;
  remoteCtrl_ = std::make_unique<TagRemoteCtrl>(*monitor_, settings);
  // The server is built first, so a change can reach it as soon as it is set. It holds a reference
  // to the table and must be destroyed before it.
  monitor_->SetCellListener(remoteCtrl_.get());
  WriteLog("TagRemoteCtrl().");
}

void TagShellApp::StartMetrics() {
  const TagRunCfg& cfg = RunCfg();
  if (cfg.metricsPort <= 0) return;
  metrics_ = std::make_unique<TagMetricsServer>(cfg.metricsAddress, cfg.metricsPort);
  std::string where = Format("%s:%d", cfg.metricsAddress.c_str(), cfg.metricsPort);
  if (metrics_->Running()) {
    WriteLog("Metrics: http://" + where + "/metrics");
  } else {
    // A port that cannot be used costs only the metrics; the start goes on without them.
    metrics_.reset();
    front_->ShowMessage("Nerovalle System", "Metrics server cannot listen on " + where);
  }
}

void TagShellApp::DispMonitor() {
  bool english = RunCfg().english;
  for (int32_t i = 0; i < drive_->LineCount(); ++i) {
    TagTelLine* line = drive_->Line(i);
    monitor_->SetText(i, 0, Format("%d : %s", i, line->name.c_str()));
    // WithScript returns false when the line has no script, which is shown as not configured; a
    // script with a negative result code is shown as failed.
    bool has = line->WithScript([&](TagTelBasic& s) {
      monitor_->SetText(i, 1, line->scriptFile);
      if (s.resultCode < 0) {
        vz::SetLineStatus(i, english ? "Initialize failed." : "初始化失败");
      } else {
        vz::SetLineStatus(i, "运行");
      }
    });
    if (!has) {
      monitor_->SetText(i, 1, "");
      vz::SetLineStatus(i, "未配置");
    }
  }
}

// ---------------------------------------------------------------- timer tick

void TagShellApp::WatchNamedEvents() {
  while (!eventWatch_->Cancelled()) {
    if (showEvent_->IsSet()) {
      // Reset before acting, so that an event set again during the handling is not wiped out.
      showEvent_->Reset();
      front_->Post([this] { front_->ShowWindow(); });
    }
    if (quitEvent_->IsSet() && !isCloseing.load()) {
      quitEvent_->Reset();
      WriteRawLog("HasQuitEvent!");
      RequestQuit();
    }
    eventWatch_->WaitForChange(-1);
  }
}

void TagShellApp::Tick() {
  // Closing is tested first: otherwise a tick refused for closing would leave the busy flag set,
  // and ExitCommand would wait its full time for nothing.
  if (isCloseing.load() || timerBusy_.exchange(true)) return;
  if (monitor_ && drive_) {
    int badLines = 0;
    for (int32_t i = 0; i < drive_->LineCount() && !isCloseing.load(); ++i) TickLine(i, &badLines);
    // The tray is told only when the count differs from that of the last tick.
    if (badLines != lastBadLines_) {
      front_->SetTrayAlert(badLines > 0);
      lastBadLines_ = badLines;
    }
  }
  if (!isCloseing.load()) {
    // Without immediate logging, lines gather in the log until a tick writes them out.
    if (log_ && RunCfg().immediateLog == 0) log_->Flush();
    if (drive_) UpdateCounts();
  }
  timerBusy_.store(false);
  // A tick that ran to its end shows the shell's thread is alive.
  NotifyWatchdog();
}

void TagShellApp::TickLine(int line, int* badLines) {
  TagRunCfg& cfg = RunCfg();
  int32_t blocked = drive_->Blocked(line);
  int status = monitor_->GetStatusCode(line);
  if (status == kStatusRunning && line % 30 == 0 && blocked != monitor_->GetBlocked(line)) {
    vz::SetLineStatus(line, blocked != 0 ? "堵塞" : "运行");
    monitor_->SetBlocked(line, blocked);
    monitor_->RenewStatusColumns(line);
  }
  // Read again, because the status text set above can change the code.
  status = monitor_->GetStatusCode(line);
  if (status == kStatusInitErr || status == kStatusEnd || (monitor_->GetBlocked(line) != 0 && status == kStatusRunning)) {
    ++*badLines;
  }
  // While the value is not 0 the talk state is left alone, so the connected flag keeps its last
  // value until the line is free again.
  if (blocked != 0) return;
  int32_t talk = 0;
  int64_t since = 0;
  bool connected = drive_->TalkInfo(line, &talk, &since);
  // 125 seconds become "连通 2:05"; minutes do not roll over into hours, so 3725 seconds show as
  // 62:05.
  std::string text = cfg.dispTalkTime ? Format("连通 %d:%02d", talk / 60, talk % 60) : std::string("连通");
  if (connected != monitor_->IsConnected(line)) {
    vz::SetLineStatus(line, connected ? text : "运行");
    monitor_->SetConnected(line, connected);
    monitor_->RenewStatusColumns(line);
  } else if (connected && cfg.dispTalkTime) {
    vz::SetLineStatus(line, text);
  }
}

void TagShellApp::UpdateCounts() {
  TagLineGroups connected;
  int32_t all = drive_->ConnectedCounts(&connected);
  int32_t callingEx = 0, callingIp = 0;
  int32_t calling = drive_->CallingCounts(&callingEx, &callingIp);
  // A pair such as 12.3 is two counts, 12 connected and 3 calling, not a decimal number.
  countsText_ = Format(RunCfg().english ? "Connected:%d.%d: Ex:%d.%d, In:%d, Vir:%d, Ip:%d.%d"
                                        : "连通数:%d.%d: 外:%d.%d, 内:%d, 虚:%d, Ip:%d.%d",
                       all, calling, connected.external, callingEx, connected.internal, connected.virtualLines,
                       connected.ip, callingIp);
  int32_t waiting = drive_->ReloadWaitingCount();
  if (waiting > 0) countsText_ += Format(" Waiting Reload Num:%d", waiting);
  if (remoteCtrl_) remoteCtrl_->SetSummary(countsText_);
}

// ---------------------------------------------------------------- commands

void TagShellApp::ReloadCommand() {
  if (!drive_ || drive_->initResult.load() != 0) return;
  std::lock_guard g(reloadLock_);
  // Waits for the previous reload to end, so two reloads started here never overlap; the caller is
  // held up for that long. ExitCommand joins the thread under the same lock.
  reloadThread_.Join();
  reloadThread_.Start([this] { drive_->Reload(); });
}

bool TagShellApp::Hangup(int line) {
  if (!drive_ || drive_->initResult.load() != 0) return false;
  TagTelLine* l = drive_->Line(line);
  // False when there is no such line or it has no call object; true says only that the hang-up was
  // requested.
  if (!l || !l->call) return false;
  l->call->Hangup();
  return true;
}

void TagShellApp::TypeKeys(int line, std::string_view keys) {
  // Stored before the signal below, so that the line finds the keys when it wakes.
  if (monitor_) monitor_->AppendKeys(line, keys);
  // A line waiting for keys sleeps until it is told.
  TagTelLine* l = drive_ && drive_->initResult.load() == 0 ? drive_->Line(line) : nullptr;
  if (l && l->call) l->call->wake.Signal();
}

void TagShellApp::ExitCommand() {
  // The first caller does the whole closing and later ones return at once. Setting the flag first
  // also makes ticks and the load wait give up.
  if (isCloseing.exchange(true)) return;
  WriteRawLog("isCloseing = true;");
  // The watch goes first because its thread uses the two events that are freed at the end.
  StopEventWatch();
  NotifyStopping();
  // A tick under way still uses the drive and the table; it gets up to 20 * 100 ms, 2 seconds, to
  // finish.
  for (int i = 0; i < 20 && timerBusy_.load(); ++i) SleepMs(100);
  front_->ClosingDown();
  WriteRawLog("SavePost()...");
  if (positions_) {
    front_->SavePosition(*positions_);
    positions_->Write();
  }
  WriteRawLog("delete pTelDrive;");
  // The main run thread may still be loading lines, or waiting for the
  // last ones: let it finish first.
  if (drive_) drive_->WakeLoadWaiters();
  mainRunThread_.Join();
  {
    std::lock_guard g(reloadLock_);
    // A reload works on the drive, so it must end before the drive is destroyed.
    reloadThread_.Join();
  }
  DestroyDrive();
  SleepMs(150);
  WriteRawLog("delete pRemoteCtrl;");
  // With the drive gone its line threads have stopped writing, which is the condition for removing
  // the listener. Then the server goes, and only after it the table it reads.
  if (monitor_) monitor_->SetCellListener(nullptr);
  remoteCtrl_.reset();
  WriteRawLog("delete pMonitor;");
  // Cleared before the table is freed, so that the status helpers cannot pick up a dangling
  // pointer.
  pMonitor.store(nullptr);
  monitor_.reset();
  metrics_.reset();
  WriteRawLog("delete _logFp ...");
  // The log router holds a plain pointer, so it is detached before the log is freed.
  AttachRunLog(nullptr);
  log_.reset();
  WriteRawLog("Close Ok.");
  if (quitEvent_) quitEvent_->Reset();
  if (showEvent_) showEvent_->Reset();
  quitEvent_.reset();
  showEvent_.reset();
  // The lock goes last: a new process cannot start while this one still holds its events, log or
  // ports.
  instance_.reset();
}

void TagShellApp::DestroyDrive() {
  // Line threads read drive_ (to show keys and run lines) until the drive
  // has stopped them, the first thing its destructor does; reset() would
  // clear the pointer under them before that. So the pointer stays until
  // the drive is gone.
  delete drive_.get();
  // Only gives up the pointer; a reset here would delete the drive a second time.
  static_cast<void>(drive_.release());
}

// ---------------------------------------------------------------- TagShell

void TagShellApp::SetLineStatus(int line, std::string_view text) { vz::SetLineStatus(line, text); }
void TagShellApp::SetLineScript(int line, std::string_view text) { vz::SetLineScript(line, text); }
void TagShellApp::SetLineInfo(int line, int index, std::string_view text) { vz::SetLineInfo(line, index, text); }
void TagShellApp::SetLineUserColors(int line, int font, int background) {
  vz::SetLineUserColors(line, font, background);
}

void TagShellApp::ShowLineKeys(int line, std::string_view keys) {
  TagTelDrive* drive = drive_.get();
  TagTelLine* l = drive ? drive->Line(line) : nullptr;
  if (!l || !monitor_) return;
  int mode = 0;
  // The mode is copied from the script into the table first, because the display call receives
  // only the line and the keys. A line without a script shows nothing.
  if (!l->WithScript([&](TagTelBasic& s) { mode = s.settings.keyDisplayMode; })) return;
  monitor_->SetKeyDisplayMode(line, mode);
  vz::ShowLineKeys(line, keys);
}

void TagShellApp::ShowRunLine(int line, const TagOper& op) {
  vz::ShowRunLine(line, op.source, op.position);
  // Loaded once into a local, so the pointer tested is the pointer called even if the debugger is
  // exchanged meanwhile; the hooks below do the same.
  TagDebugHooks* debug = debug_.load();
  if (!debug || isCloseing.load() || !debug->FollowsStatements(line)) return;
  TagTelLine* l = drive_ ? drive_->Line(line) : nullptr;
  // The run thread calls this, so its own script cannot be replaced meanwhile.
  TagTelBasic* main = l ? l->Script() : nullptr;
  if (main) debug->StatementRunning(*main, op);
}

void TagShellApp::OnPaused(TagTelBasic& script) {
  if (TagDebugHooks* debug = debug_.load(); debug && !isCloseing.load()) debug->Paused(script);
}

bool TagShellApp::IsDebugging(int line) {
  TagDebugHooks* debug = debug_.load();
  return debug && debug->IsDebugging(line);
}

void TagShellApp::OnFunctionChanged(TagTelBasic& main, TagTelBasic* function) {
  if (TagDebugHooks* debug = debug_.load(); debug && !isCloseing.load()) debug->FunctionChanged(main, function);
}

// Without an open log, before it is created or after closing, the configured name is returned.
std::string TagShellApp::RunLogFile() const { return log_ ? log_->CurrentFile() : RunCfg().logFile; }

void TagShellApp::ShowMessage(std::string_view caption, std::string_view text) {
  front_->ShowMessage(caption, text);
}

void TagShellApp::OpenDocument(std::string_view path) { front_->OpenDocument(path); }

void TagShellApp::RequestQuit() {
  WriteRawLog("Exit()!");
  if (quitPosted_.exchange(true)) return;
  // Posted instead of called, because ExitCommand joins threads that may be the caller, such as
  // the event watch. The flag lets only the first request through.
  front_->Post([this] { ExitCommand(); });
}

std::string TagShellApp::PeekKeys(int line) { return monitor_ ? monitor_->GetKeys(line) : std::string(); }

std::string TagShellApp::TakeKeys(int line, int n) {
  if (!monitor_) return std::string();
  // A negative n takes all keys: from "12#", 2 returns "12" and leaves "#", while -1 takes all
  // three. The length is read in a separate step, so a key typed in between stays for the next
  // call.
  return monitor_->TakeKeys(line, n < 0 ? monitor_->KeysLength(line) : n);
}

void TagShellApp::SetKeys(int line, std::string_view keys) {
  if (monitor_) monitor_->SetKeys(line, keys);
}

}  // namespace vz
