/*
 * Turns the configuration into a table of lines from three cards and keeps one script instance
 * running on each line. LoadAllLines closes what runs, reads the file and gives each listed line a
 * load thread; that thread builds the instance and starts the run thread, which waits at runGate_
 * until the whole file is read. The run thread replaces its own instance after a fault or a reload
 * request, and otherwise ends with the script. Stopping sets flags first, waits on runEnded_, then
 * joins the threads before an instance is destroyed. The counters at the end walk the first
 * lineCount_ lines.
 */
#include "lines/TagTelDrive.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>

#include "engine/Host.h"
#include "engine/TagLineScripts.h"
#include "engine/TagMemNvs.h"
#include "lines/CpuLoad.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "lines/LineMetrics.h"
#include "lines/DbClientHooks.h"
#include "lines/TagVirCard.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// Waits about a second before a faulted script restarts; false when the
// line is being stopped meanwhile.
bool PauseBeforeRestart(TagNvCall& call, const TagTelBasic& script, const std::atomic<bool>& closing) {
  return !call.wake.WaitUntil(1000, [&] { return script.runState.stop.load() || script.runState.quitRequested.load() || closing.load(); });
}

// A run that a fault ended leaves its call where the script was: the caller
// would hear silence until the far end gives up. The line hangs up first, as
// the end of a call in the script would, so the restarted script finds it free.
void HangUpAfterFault(TagTelLine& line) {
  TagNvCall& call = *line.call;
  int32_t s = call.state.load();
  // In these four states there is no call left to end, so the hangup is skipped.
  if (s == kCallIdle || s == kCallReleased || s == kCallDialFailed || s == kCallReleaseHandled) return;
  WriteLog(Format("%d: hanging up the call of the faulted run (state %d)", line.lineNo, s));
  call.Stop();
  call.UnlinkAll();
  call.Hangup();
}

// Set as the constructor's last step and cleared before the lines are freed, so Instance() gives
// nullptr while the table is being built or taken down.
std::atomic<TagTelDrive*> g_drive{nullptr};

// How long closing the lines waits for their run threads to end.
constexpr int64_t kCloseWaitMs = 35000;

void Trace(const std::string& text) { WriteRawLog(text); }

void TraceAndLog(const std::string& text) {
  WriteRawLog(text);
  WriteTraceLog(text);
}

}  // namespace

TagTelDrive* TagTelDrive::Instance() { return g_drive.load(); }

// On a configuration error it returns with initResult -100 before a card or line exists; the
// destructor tests the same value and skips the whole teardown.
TagTelDrive::TagTelDrive(const std::string& cfgFile, TagRunCfg* cfg) : cfg_(cfg), cfgFile_(cfgFile) {
  LoadDbClients();
  if (cfg_) {
    int r = ReadRunCfg(cfgFile, cfg_);
    if (r == -1 || r == -2) {
      Shell().ShowMessage("Nerovalle System", Format("\"%s\" File Open Error.", cfgFile.c_str()));
      initResult.store(-100);
      return;
    }
  }
  MakeCardDrive();
  WriteTraceLog("Init Lines ...");
  // The order of the cards fixes the line numbers: card lines, then SIP, then virtual, which
  // GetCall relies on. A line's number is the table size when it is made, so it equals its
  // position in lines_.
  for (TagNvCard* card : {phyCard_.get(), sipCard_.get(), virCard_.get()}) {
    for (int32_t i = 0; i < card->LineCount(); ++i) {
      auto line = card->MakeLine(i, static_cast<int32_t>(lines_.size()));
      if (line) lines_.push_back(std::move(line));
    }
  }
  lineCount_ = static_cast<int32_t>(lines_.size());
  if (cfg_ && cfg_->totalLinesNum > 0 && cfg_->totalLinesNum < lineCount_) lineCount_ = cfg_->totalLinesNum;
  for (int32_t i = 0; i < lineCount_; ++i) lines_[i]->call->state.Track(lines_[i]->call->lineType);
  SetLinesCount(lineCount_);
  initResult.store(0);
  TraceAndLog("Driver OK.");
  WriteLinesList();
  g_drive.store(this);
}

void TagTelDrive::MakeCardDrive() {
  Trace("MakeCardDrive() ...");
  // The voice card comes first, so its channels get the lowest line numbers.
  phyCard_ = std::make_unique<TagShDrive>(std::make_unique<softcard::SoftCard>(),
                                          CardConfigDir(cfg_ ? cfg_->cardDir : std::string()));
  Trace("MakeCardDrive() OK.");
  sipCard_ = std::make_unique<TagSipNoneDrive>();
  // Without a configuration there is one virtual line, with the Chinese name.
  virCard_ = std::make_unique<TagVirCard>(cfg_ ? cfg_->virLinesNum : 1, cfg_ && cfg_->english);
}

// Scripts go first, then the lines, then the cards, because scripts use their line's call and each
// line points to its card.
TagTelDrive::~TagTelDrive() {
  if (initResult.load() == -100) return;
  Trace("Driver Close...");
  Trace("CloseAllTelLine()...");
  CloseAllTelLine();
  Trace("CloseAllTelLine() OK.");
  reloadThread_.Join();
  g_drive.store(nullptr);
  for (int32_t i = 0; i < lineCount_; ++i) lines_[i]->call->state.Untrack();
  // Lines are freed card by card, in the order the cards made them.
  auto freeLinesOf = [&](TagNvCard* card, const char* done) {
    for (auto& line : lines_) {
      // The null test comes first because a line passed to FreeLine for an earlier card may have
      // left an empty entry.
      if (line && line->card == card) TagNvCard::FreeLine(std::move(line));
    }
    Trace(done);
  };
  freeLinesOf(phyCard_.get(), "pPhyCard->FreeLine() OK.");
  freeLinesOf(sipCard_.get(), "pSipCard->FreeLine() OK.");
  freeLinesOf(virCard_.get(), "pVirCard->FreeLine() OK.");
  virCard_.reset();
  Trace("delete pVirCard OK.");
  sipCard_.reset();
  Trace("delete pSipCard OK.");
  phyCard_.reset();
  Trace("delete pPhyCard OK.");
  UnloadDbClients();
  Trace("Driver Closed.");
}

void TagTelDrive::WriteLinesList() const {
  std::ofstream out("LinesList.txt", std::ios::trunc);
  out << Format("linesCount: %d\n", lineCount_) << "线路号  类型  名称\n";
  struct Run {
    int32_t first, last, type;
  };
  std::vector<Run> runs;
  for (int32_t i = 0; i < lineCount_; ++i) {
    int32_t type = lines_[i]->call->lineType;
    // A run is a stretch of neighbouring lines of one type; a type that returns later in the table
    // opens a new run with its own summary row.
    if (runs.empty() || runs.back().type != type) {
      out << "------------------------------------\n";
      runs.push_back({i, i, type});
    }
    runs.back().last = i;
    out << Format("%6d  %4s  %s\n", i, LineTypeCode(type), lines_[i]->name.c_str());
  }
  out << "==============================================\n" << "线路统计：\n";
  std::map<std::string, std::string> sorted;
  for (const Run& r : runs) {
    // The key is zero-padded so that the map's text order is also line order within a type code:
    // 008-015 sorts before 016-023, while the printed text for the first reads 8-15 with the count
    // (8).
    sorted[Format("%s %03d-%03d", LineTypeCode(r.type), r.first, r.last)] =
        Format("%d-%d = %s (%d)", r.first, r.last, LineTypeCode(r.type), r.last - r.first + 1);
  }
  for (auto& [key, text] : sorted) out << text << "\n";
  out << "==============================================\n";
}

TagNvCall* TagTelDrive::GetCall(int32_t line, int* kind) {
  int32_t phy = phyCard_->LineCount(), sip = sipCard_->LineCount(), vir = virCard_->LineCount();
  if (line >= 0 && line < static_cast<int32_t>(lines_.size()) && line < phy + sip + vir) {
    *kind = line < phy ? 1 : line < phy + sip ? 0 : 2;
    return lines_[line]->call.get();
  }
  *kind = 255;
  WriteLog(Format("TagTelDrive::GetCall(ch=%d): pPhyCard->telCount=%d, pSipCard->telCount=%d, pVirCard->telCount=%d",
                  line, phy, sip, vir));
  return nullptr;
}

TagTelLine* TagTelDrive::Line(int32_t line) {
  return line >= 0 && line < static_cast<int32_t>(lines_.size()) ? lines_[line].get() : nullptr;
}

// ---------------------------------------------------------------- loading

int32_t TagTelDrive::LoadAllLines(const std::string& cfgFile) {
  Trace("CloseAllTelLine()...");
  // Makes a run thread that is pausing after a fault give up instead of restarting its script.
  closing_.store(true);
  CloseAllTelLine();
  Trace("CloseAllTelLine().");
  TagMemNvs::Cache().Clear();
  if (lineCount_ == 0) {
    Shell().ShowMessage("Nerovalle System", "Lines number is 0");
    return 255;
  }
  TraceAndLog("Run Start ...");
  std::ifstream in(cfgFile);
  if (!in) {
    Shell().ShowMessage("Nerovalle System", Format("Open cfg file error: %s", cfgFile.c_str()));
    return 254;
  }
  // The gate is shut before the first load thread starts, so no script runs while the file is
  // still being read. The two counters restart with it, which is possible because CloseAllTelLine
  // has joined the earlier load threads.
  runGate_.store(false);
  loadedLines_.store(0);
  linesToLoad_.store(0);
  std::string raw;
  while (std::getline(in, raw)) {
    auto entry = ParseCfgLine(raw);
    // Only keys that begin with a digit name lines; other settings in the same file are passed
    // over.
    if (!entry || entry->key.empty() || entry->key[0] < '0' || entry->key[0] > '9') continue;
    std::vector<int> list = ParseLineList(entry->key);
    for (size_t i = 0; i < list.size(); ++i) {
      Trace(Format("%d:%d, '%s'", static_cast<int>(list.size()), static_cast<int>(i), entry->value.c_str()));
      LoadLine(list[i], entry->value);
    }
  }
  WriteTraceLog(Format("LOAD_DELAY = %d", cfg_ ? cfg_->loadDelay : 0));
  WriteTraceLog("Run End.");
  SleepMs(200);
  // Cleared before the gate opens, so a script that faults at once is restarted and not taken for
  // one being closed.
  closing_.store(false);
  runGate_.store(true);
  for (auto& line : lines_) {
    // The run threads wait without a time limit on their own call's wake event, so each must be
    // signalled to notice the open gate.
    if (line && line->call) line->call->wake.Signal();
  }
  return 0;
}

int32_t TagTelDrive::LoadLine(int32_t n, const std::string& script) {
  if (n < 0 || n >= lineCount_) return -1;
  TagTelLine* line = lines_[n].get();
  line->loaded.store(1);
  if (line->Script()) {
    // closing_ is still set during a full load, so a line that already has an instance then keeps
    // it, and the caller gets that instance's result code.
    if (closing_.load()) return line->Script()->resultCode;
    DestroyScript(line);
  }
  line->loaded.store(0);
  line->scriptFile = script;
  line->loadThread.Join();
  // Counted before the thread starts, so AllLinesLoaded() stays false for as long as this load is
  // under way.
  linesToLoad_.fetch_add(1);
  line->loadThread.Start([this, line] { LineLoadThread(line); });
  // Spaces out the load threads: the default of 125 gives 125 / 4 + 55 = 86 ms, and a loadDelay of
  // 400 gives 155 ms.
  SleepMs((cfg_ ? cfg_->loadDelay : 125) / 4 + 55);
  return 0;
}

// Returns at once when no load was started, since both counters are then 0.
void TagTelDrive::WaitAllLinesLoaded(const std::function<bool()>& closing) {
  lineLoaded_.WaitUntil(-1, [&] { return AllLinesLoaded() || closing(); });
}

// The instance is constructed before the lock is taken, so scriptLock is held only for the move. A
// script that failed to load is installed as well; callers read its resultCode to find out.
void TagTelDrive::BuildScript(TagTelLine* line) {
  auto script = std::make_unique<TagTelBasic>(line->scriptFile, line->lineNo, line->call.get(), nullptr);
  script->settings.loadRecord.store(line);
  TagTelBasic* raw = script.get();
  {
    std::lock_guard g(line->scriptLock);
    line->script = std::move(script);
  }
  TagLineScripts::Registry().Attach(line->lineNo, raw);
}

void TagTelDrive::DestroyScript(TagTelLine* line) {
  // A run thread still inside the script is stopped and joined first.
  line->WithScript([&](TagTelBasic& s) {
    s.RequestQuit();
    s.Stop();
    s.runState.leave.store(true);
    line->call->abort.store(true);
  });
  // Joined without holding scriptLock, because a run thread that is restarting its script takes
  // that lock and could otherwise never end.
  line->runThread.Join();
  TagLineScripts::Registry().Detach(line->lineNo);
  // Declared outside the locked block so that the instance is destroyed after scriptLock is
  // released.
  std::unique_ptr<TagTelBasic> dead;
  {
    std::lock_guard g(line->scriptLock);
    dead = std::move(line->script);
  }
}

void TagTelDrive::LineLoadThread(TagTelLine* line) {
  int32_t n = line->lineNo;
  Shell().SetLineScript(n, line->scriptFile);
  Shell().SetLineStatus(n, "加载...");
  TraceAndLog(Format("%d Loading...", n));
  if (n != 0) WaitCpuHeadroom(40, 75);
  try {
    BuildScript(line);
    line->loaded.store(1);
    int32_t result = line->Script()->resultCode;
    WriteTraceLog(Format("%d: new TagTelBasic(%s) OK. ret=%d", n, line->scriptFile.c_str(), result));
    if (result != 0) {
      CountScriptRunFailure();
      Shell().SetLineStatus(n, "加载不成功");
    } else {
      line->runThread.Join();
      // Raised before the thread starts: set afterwards, it could overwrite the false of a run
      // that ended quickly, and CloseAllTelLine would wait for a thread that is gone.
      line->runActive.store(true);
      line->runThread.Start([this, line] { LineRunThread(line); });
    }
  } catch (const std::exception& e) {
    CountScriptRunFailure();
    Shell().ShowMessage("加载脚本错误...", e.what());
    WriteLog(e.what());
  }
  // Failed loads and exceptions count as well, or WaitAllLinesLoaded would wait for them without
  // end.
  int32_t loaded = loadedLines_.fetch_add(1) + 1;
  lineLoaded_.Signal();
  if (loaded % 10 == 0) {
    std::printf("  loadLinesCount=%d\n", loaded);
    std::fflush(stdout);
  }
  Trace(Format("%d Loaded.", n));
}

void TagTelDrive::LineRunThread(TagTelLine* line) {
  TraceAndLog("LineRunThread...");
  for (;;) {
    // Fetched anew in each round, because the end of the loop replaces the instance. The check
    // below also ends the thread when the rebuilt script did not load.
    TagTelBasic* script = line->Script();
    Trace(Format("pBasic->initRet=%d", script ? script->resultCode : -1));
    if (!script || script->resultCode != 0 || !line->call) break;
    auto leaving = [script] { return script->runState.quitRequested.load() || script->runState.leave.load(); };
    TagWakeEvent& wake = line->call->wake;
    wake.WaitUntil(-1, [&] { return runGate_.load() || leaving(); });
    // Lines start in ten waves a tenth of a second apart.
    wake.WaitUntil(line->lineNo % 10 * 100, leaving);
    WaitCpuHeadroom(20, 65);
    // The waits above return the same way whether their time passed or the line was told to leave,
    // so the flags are read again before the script runs.
    if (script->runState.quitRequested.load() || script->runState.leave.load()) break;
    script->Run();
    if (script->runState.faulted.load()) {
      // A fault ended the run (a limit, an exception): the line starts its
      // script afresh as a reload would, after a pause that keeps a script
      // failing at once from taking the CPU.
      if (line->call) HangUpAfterFault(*line);
      if (!line->call || !PauseBeforeRestart(*line->call, *script, closing_)) break;
      WriteLog(Format("%d: restarting '%s' after a fault", line->lineNo, script->settings.scriptFile.c_str()));
    } else if (!script->runState.reloadRequested.load() || !line->call || script->runState.leave.load()) {
      break;
    }
    SleepMs(35);
    WaitCpuHeadroom(20, 65);
    // DestroyScript cannot be used here: it joins the run thread, which is this one. The lock is
    // declared after the old instance and so released before that instance is destroyed.
    TagLineScripts::Registry().Detach(line->lineNo);
    {
      std::unique_ptr<TagTelBasic> dead;
      std::lock_guard g(line->scriptLock);
      dead = std::move(line->script);
    }
    BuildScript(line);
    Trace(Format("LineRunThread: %d.", line->lineNo));
  }
  // The flag falls before the signal, since the waiter in CloseAllTelLine looks at the flag when
  // it wakes.
  line->runActive.store(false);
  runEnded_.Signal();
}

// Takes one of two ways. If a scripted line failed to load or no longer runs, everything is closed
// and loaded from the file again; otherwise each run thread is asked to replace its own instance.
void TagTelDrive::Reload() {
  bool stopped = false;
  for (int32_t i = 0; i < lineCount_; ++i) {
    TagTelLine& line = *lines_[i];
    line.WithScript([&](TagTelBasic& s) { stopped = stopped || s.resultCode < 0 || !line.runActive.load(); });
  }
  if (stopped) {
    LoadAllLines(cfgFile_);
    return;
  }
  TagMemNvs::Cache().Clear();
  for (int32_t i = 0; i < lineCount_; ++i) {
    TagTelLine* line = lines_[i].get();
    bool has = line->WithScript([&](TagTelBasic& s) {
      s.runState.reloadRequested.store(true);
      // A connected call is left to finish, and its line reloads when the script's run ends;
      // ReloadWaitingCount counts such lines. In other states the abort lets the run end early.
      if (line->call->state.load() != kCallConnected) line->call->abort.store(true);
    });
    if (has) SleepMs((cfg_ ? cfg_->loadDelay : 125) / 4 + 55);
  }
}

void TagTelDrive::CloseAllTelLine() {
  auto withScripts = [&](auto f) {
    for (auto& line : lines_) {
      if (line && line->call) line->WithScript([&](TagTelBasic& s) { f(*line, s); });
    }
  };
  withScripts([](TagTelLine& line, TagTelBasic& s) {
    // Withdrawn first, so a run that ends now leaves its loop instead of building a new instance.
    s.runState.reloadRequested.store(false);
    s.RequestQuit();
    line.call->abort.store(true);
    s.Stop();
  });
  Trace("CloseAllTelLine(): 1");
  // The 35 seconds are shared by all lines. When they run out closing goes on, and the joins below
  // wait for the threads that are left.
  runEnded_.WaitUntil(kCloseWaitMs, [this] {
    return std::none_of(lines_.begin(), lines_.end(), [](auto& line) { return line && line->runActive.load(); });
  });
  Trace("CloseAllTelLine(): 2");
  // Asked a second time because a run thread that was between two instances during the first pass
  // may have installed a new one that was never told to quit.
  withScripts([](TagTelLine& line, TagTelBasic& s) {
    line.call->abort.store(true);
    s.RequestQuit();
  });
  for (int i = 0; i < 7; ++i) SleepMs(50);
  Trace("CloseAllTelLine(): 3");
  for (auto& line : lines_) {
    if (!line) continue;
    Trace(Format("\tCloseAllTelLine()3: %d", line->lineNo));
    // The load thread is joined first: until it ends it can still install an instance and start
    // the run thread that DestroyScript has to stop.
    line->loadThread.Join();
    DestroyScript(line.get());
  }
  Trace("CloseAllTelLine(): 4");
}

// ---------------------------------------------------------------- counters

bool TagTelDrive::TalkInfo(int32_t n, int32_t* talkSeconds, int64_t* connectTime) {
  TagTelLine* line = n >= 0 && n < lineCount_ ? lines_[n].get() : nullptr;
  // The empty callback only asks whether the line has a script. When the answer is false, both
  // outputs are left untouched.
  if (!line || !line->WithScript([](TagTelBasic&) {}) || line->call->state.load() != kCallConnected) return false;
  *connectTime = line->call->connectTime.load();
  *talkSeconds = static_cast<int32_t>(std::time(nullptr) - *connectTime);
  return true;
}

int32_t TagTelDrive::Blocked(int32_t n) {
  TagTelLine* line = n >= 0 && n < lineCount_ ? lines_[n].get() : nullptr;
  if (!line || !line->WithScript([](TagTelBasic&) {})) return -1;
  return line->call->blocked.load();
}

namespace {

// A type that matches no branch is added to no group, so the sum can be smaller than the number of
// lines looked at.
void CountInGroup(int type, TagLineGroups* g) {
  if (type == kLineVirtual) {
    ++g->virtualLines;
  } else if (type == kLineAnalogTrunk || type == kLineDigital) {
    ++g->external;
  } else if (type == kLineAnalogStation) {
    ++g->internal;
  } else if (type >= kLineH323) {
    ++g->ip;
  }
}

}  // namespace

int32_t TagTelDrive::ConnectedCounts(TagLineGroups* groups) {
  *groups = {};
  for (int32_t i = 0; i < lineCount_; ++i) {
    if (lines_[i]->call->state.load() == kCallConnected) CountInGroup(lines_[i]->call->lineType, groups);
  }
  return groups->Sum();
}

// Dialling internal and virtual lines are sorted into g too, but are left out of both the outputs
// and the returned sum.
int32_t TagTelDrive::CallingCounts(int32_t* external, int32_t* ip) {
  TagLineGroups g;
  for (int32_t i = 0; i < lineCount_; ++i) {
    if (lines_[i]->call->state.load() == kCallDialling) CountInGroup(lines_[i]->call->lineType, &g);
  }
  *external = g.external;
  *ip = g.ip;
  return g.external + g.ip;
}

int32_t TagTelDrive::ReloadWaitingCount() {
  int32_t n = 0;
  for (int32_t i = 0; i < lineCount_; ++i) {
    lines_[i]->WithScript([&](TagTelBasic& s) { n += s.runState.reloadRequested.load(); });
  }
  return n;
}

int32_t TagTelDrive::LineCounts(TagLineGroups* groups) {
  *groups = {};
  for (int32_t i = 0; i < lineCount_; ++i) CountInGroup(lines_[i]->call->lineType, groups);
  return groups->Sum();
}

}  // namespace vz
