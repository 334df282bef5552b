// The two run loops of a script: the main flow and one user-function call.
#include <algorithm>
#include <exception>
#include <new>
#include <type_traits>

#include "engine/ControlOps.h"
#include "engine/Host.h"
#include "engine/TagCalculate.h"
#include "engine/RunStates.h"
#include "engine/ScriptLimits.h"
#include "engine/TStdOut.h"
#include "engine/TagCompiler.h"
#include "engine/TagNvCall.h"
#include "engine/TagSysTimers.h"
#include "engine/TagTelBasic.h"
#include "engine/TextScan.h"
#include "engine/builtins/CoreBuiltins.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// An operation's result into its target (`x = Builtin(...)`, `x = f(...)`).
void StoreInTarget(TagVar* retVal, const TagOper& op, const TagVar* base) {
  TagVar& target = op.resultTarget.In(base);
  TagVar* dst = op.resultKey ? target.ElementForWrite(op.resultKey.In(base)) : &target;
  if (op.kind == 'v') {
    retVal->Assign(*dst);
  } else {
    dst->Assign(*retVal);
  }
}

// Stores an operation's result by its kind letter.
inline void StoreResult(TagVar* retVal, const TagOper& op, int32_t result, const TagVar* base) {
  char k = op.kind;
  if (k != 'v' && k != 'R' && k != 'r') retVal->SetInt(result);
  if (op.resultTarget) StoreInTarget(retVal, op, base);
}

// Runs an operation of flow on its frame: the common kinds by a switch on
// their run code, which lets the compiler inline them, the others through
// the virtual call (which finds the flow in tExec).
[[gnu::always_inline]] inline int32_t RunOperation(TagOper* op, const TagVar* base, TagTelBasic& flow) {
  switch (op->runCode) {
    case kRunCalc: return static_cast<TagCalculate*>(op)->Run(base);
    case kRunExpre: return static_cast<TagExpre*>(op)->RunSteps(base);
    case kRunLoop: return static_cast<TagForWhile*>(op)->Run(base, flow.runState);
    case kRunIf: return static_cast<TagIf*>(op)->Run(base);
    case kRunCall: return static_cast<TagCall*>(op)->Call(base, flow, nullptr, 0);
    case kRunReturn: return static_cast<TagReturn*>(op)->Run(base);
    case kRunNull:
    case kRunEnd: return 0;
    case kRunVirtual: break;
  }
  return op->run();
}

// The operations that touch nothing but variables and the flow; of the
// others, the built-ins that declare they only compute.
inline bool TouchesOnlyVariables(const TagOper& op) {
  switch (op.runCode) {
    case kRunNull:
    case kRunCalc:
    case kRunExpre:
    case kRunLoop:
    case kRunIf:
    case kRunEnd: return true;
    case kRunVirtual: return op.onlyComputes;
    default: return false;
  }
}

// The operations that cannot start a timer, wait or end the run, so a calm
// run loop runs them without looking at the events after each one: those
// that touch only variables, and calls of functions that hold nothing else
// (the function's own statements still look for a signal and a breakpoint
// after each one, and the debugger's looks are the same as for any call).
// Only a function's own name is looked into: a variable may hold another
// function at the next call.
inline bool RunsCalmly(const TagOper& op) {
  if (op.runCode != kRunCall) return TouchesOnlyVariables(op);
  return static_cast<const TagCall&>(op).CallsCalmFunction();
}

// The operation after op of the flow whose run state is run, found the same way.
inline TagOper* NextOperation(TagOper* op, const TagVar* base, TagRunState& run) {
  switch (op->runCode) {
    case kRunNull:
    case kRunCalc:
    case kRunExpre:
    case kRunCall: return op->successor;
    case kRunReturn: return nullptr;
    case kRunLoop: return static_cast<TagForWhile*>(op)->Next(run);
    case kRunIf: return static_cast<TagIf*>(op)->Next(base);
    case kRunEnd: return static_cast<TagEnd*>(op)->next();
    case kRunVirtual: break;
  }
  return op->next();
}

// A block's braces do nothing but store 0 as the result and pass control
// on, so they are passed here without a step of their own: the next
// statement overwrites the result anyway, and the timers and events they
// would have let in are looked at after it. When a display or the debugger
// follows every statement (a breakpoint on a brace, a pause, single steps),
// they are stepped as any other statement. Nor is a brace passed once the
// run is being left (a fault ends it): a stepped brace would not run then,
// and the result of the statement before it stays.
inline TagOper* PassBraces(TagOper* cur, TagOper*& previous, TagVar* retVal, bool watched, TagTelBasic& flow,
                           const TagRunState& mainRun) {
  while (cur && (cur->kind == '{' || cur->kind == '}') && !watched && !flow.BreakpointAt(*cur) &&
         !mainRun.pause.load(std::memory_order_relaxed) && !mainRun.leave.load(std::memory_order_relaxed)) {
    retVal->SetInt(0);
    previous = cur;
    cur = NextOperation(cur, nullptr, flow.runState);
  }
  return cur;
}

}  // namespace

// A call inside the body counts against it, so recursion needs no care.
bool TagTelBasic::OperationsRunCalmly() const {
  return std::all_of(program_->operations.begin(), program_->operations.end(), [](const auto& op) {
    return TouchesOnlyVariables(*op) || op->runCode == kRunReturn;
  });
}

void TagTelBasic::WaitWhilePaused() {
  TagTelBasic* m = MainScript();
  {
    std::lock_guard g(m->runState.parkLock);
    m->runState.parked = true;
  }
  Shell().OnPaused(*m);
  m->RunWake().WaitUntil(-1, [m] { return !m->runState.pause.load() || m->runState.stepOnce.load() || m->runState.stop.load() || m->runState.leave.load(); });
  m->runState.stepOnce.store(false);
  // Waits here while the debugger still reads the variables.
  std::lock_guard g(m->runState.parkLock);
  m->runState.parked = false;
}

bool TagTelBasic::ReadWhilePaused(const std::function<void()>& read) {
  TagTelBasic* m = MainScript();
  std::lock_guard g(m->runState.parkLock);
  if (!m->runState.parked) return false;
  read();
  return true;
}

void TagTelBasic::ReportFault(const TagOper& op, const std::string& what, bool endsRun) {
  TagTelBasic* m = MainScript();
  // The place comes first: a run-log entry keeps only its first 127 characters.
  WriteLog(Format("%d: [FILE=%s:LINE=%d:%s] %s%s", m->settings.lineNo, m->settings.scriptFile.c_str(), op.line, op.source.c_str(),
                  what.c_str(), endsRun ? ", the run ends" : ""));
  if (!endsRun) return;
  // A child script's fault ends its parents' runs too: they share the line's
  // thread and stack, and the line starts afresh as after a reload.
  for (TagTelBasic* s = m; s; s = s->parent ? s->parent->MainScript() : nullptr) {
    s->runState.faulted.store(true);
    s->runState.leave.store(true);
  }
}

void TagTelBasic::PauseAt(const TagOper& op) {
  TagTelBasic* m = MainScript();
  if (BreakpointAt(op)) m->runState.pause.store(true);
  if (m->runState.pause.load(std::memory_order_relaxed)) WaitWhilePaused();
}

void TagTelBasic::StoreFaultResult(TagOper& op, int32_t result) {
  TagLimitFault fault = TakeLimitFault();
  if (!fault.what.empty()) {
    ReportFault(op, fault.what, fault.endsRun);
    result = std::min(result, -1);
  }
  StoreResult(RetVal(), op, result, base_);
  if (!fault.what.empty()) RetVal()->SetInt(result);
}

// Nothing a script does may end its line's thread, let alone the process:
// a failure inside an operation ends this line's run instead.
template <class Body>
[[gnu::always_inline]] inline bool TagTelBasic::Guarded(TagOper* const& at, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::bad_alloc&) {
    ReportFault(*at, "out of memory", true);
  } catch (const std::exception& e) {
    ReportFault(*at, std::string("failed: ") + e.what(), true);
  } catch (...) {
    ReportFault(*at, "failed", true);
  }
  return false;
}

[[gnu::always_inline]] inline void TagTelBasic::FinishStep(TagOper& op, int32_t result) {
  if (LimitFaultPending()) [[unlikely]] {
    StoreFaultResult(op, result);
  } else {
    StoreResult(RetVal(), op, result, base_);
  }
}

// Inlined into both run loops: this is the cost every statement pays, so the
// display, the debugger and fault reporting are each one cheap test here.
[[gnu::always_inline]] inline void TagTelBasic::Step(TagOper* op, TagOper* previous, TagTelBasic* m) {
  runState.currentPos.store(op->position, std::memory_order_relaxed);
  if (m->runState.showRunLines) Shell().ShowRunLine(m->settings.lineNo, *op);
  NotePrevious(previous);
  if (BreakpointAt(*op) || m->runState.pause.load(std::memory_order_relaxed)) [[unlikely]] {
    PauseAt(*op);
  }
  int32_t result = -1;
  // Inlined: this is the statement itself, run on every step.
  Guarded(op, [&]() __attribute__((always_inline)) {
    op->EvalArgs(base_);
    result = RunOperation(op, base_, *this);
  });
  FinishStep(*op, result);
}

[[gnu::always_inline]] inline void TagTelBasic::CalmStep(TagOper* op, const TagOper* previous, const TagWakeEvent& wake,
                                                         uint64_t mark) {
  runState.currentPos.store(op->position, std::memory_order_relaxed);
  NotePrevious(previous);
  int32_t result = -1;
  Guarded(op, [&]() __attribute__((always_inline)) {
    op->EvalArgs(base_);
    result = op->runCode == kRunCall ? static_cast<TagCall*>(op)->RunCalmly(base_, *this, wake, mark)
                                     : RunOperation(op, base_, *this);
  });
  FinishStep(*op, result);
}

bool TagTelBasic::ReloadPending() const {
  return runState.reloadRequested.load() && settings.loadRecord.load() && settings.call && settings.call->state.load() != kCallConnected;
}

void TagTelBasic::RequestReload(bool on) {
  runState.reloadRequested.store(on);
  if (ReloadPending()) settings.call->abort.store(true);
}

bool TagTelBasic::IsQuitOrReload() const {
  if (runState.quitRequested.load() || ReloadPending()) return true;
  return parent && parent->MainScript()->IsQuitOrReload();
}

void TagTelBasic::Stop() { runState.stop.store(true); }

int32_t TagTelBasic::RunStatementText(std::string_view text, int32_t line) {
  size_t before = OperationCount();
  // The intermediates of every statement reuse the same names, as Eval's
  // do: a new set for each would grow the instance on every run.
  int32_t& counter = MainScript()->compile.interCounter;
  const int32_t firstIntermediate = counter;
  TagCompiler detached(*this, true);
  bool compiled = detached.Statement(text, line) >= 0 && OperationCount() != before;
  counter = firstIntermediate;
  if (!compiled) {
    TruncateOperations(before);
    return kResultNotCompiled;
  }
  TagOper* op = frozen_ ? addedOps_.back().get() : program_->operations.back().get();
  TagExecScope running(Exec());
  op->EvalArgs(base_);
  int32_t result = op->run();
  StoreResult(RetVal(), *op, result, base_);
  TruncateOperations(before);
  return result;
}

bool TagTelBasic::EventPossible() const {
  return runState.quitRequested.load(std::memory_order_relaxed) || runState.reloadRequested.load(std::memory_order_relaxed) || parent ||
         (program_->disconnectPos >= 0 && settings.call->state.load(std::memory_order_relaxed) == kCallReleased);
}

int32_t TagTelBasic::Run() {
  if (resultCode != 0) return -1;
  Shell().SetLineStatus(settings.lineNo, "运行");
  if (!parent && LogLevel() > 0) {
    WriteLog(Format("%d Run: tId:[0x%x], '%s'", settings.lineNo, ThreadId(), settings.scriptFile.c_str()));
  }
  const auto& operations = program_->operations;
  runState.stop.store(false);
  runState.leave.store(operations.empty());
  if (operations.empty()) runState.stop.store(true);
  if (settings.call) settings.call->abort.store(false);
  runState.runningEnded.store(false);
  runState.faulted.store(false);
  runState.quitRequested.store(false);
  if (!parent && settings.call) settings.call->state.store(kCallIdle);
  SeedRand(TickMs());
  runState.showRunLines = Shell().ShowsRunLines();
  TagExecScope running(Exec());
  const TagVar* const base = base_;
  TagOper* cur = operations.empty() ? nullptr : operations[0].get();
  TagOper* previous = nullptr;
  TagSysTimers& timers = Timers();
  TagVar* retVal = RetVal();
  int32_t result = 0;
  // Calm: the last look found no display, pause or possible event, and no
  // running timer that the alarm would not signal when due, and nothing has
  // signalled the line since (every flag and call state that could change
  // that signals it). The operations that RunsCalmly then run one after
  // another without those looks; a breakpoint is looked at on each.
  bool calm = false;
  uint64_t mark = 0;
  TagWakeEvent& wake = RunWake();
  TagTimersAlarm dueAlarm(timers, wake);
  while (!runState.leave.load()) {
    if (!cur) {
      if (runState.quitRequested.load() || settings.runOnce) break;
      cur = operations[0].get();
      // The flow's first operation is stepped, even a brace.
      calm = false;
    }
    if (!settings.call) {
      if (LogLevel() > 0) WriteLog("pNvCall==NULL");
      break;
    }
    bool stepNow = true;
    if (calm) {
      while (cur && !BreakpointAt(*cur) && wake.Mark() == mark) {
        if (cur->kind == '{' || cur->kind == '}') {
          // Passed as PassBraces passes them.
          retVal->SetInt(0);
        } else if (cur->runCode == kRunLoop && !static_cast<TagForWhile*>(cur)->calmBody.empty() &&
                   !runState.breakpoints.Any()) {
          cur = RunCalmRounds(*static_cast<TagForWhile*>(cur), previous, result, wake, mark);
          continue;
        } else if (RunsCalmly(*cur)) {
          CalmStep(cur, previous, wake, mark);
          result = retVal->ToInt();
        } else {
          break;
        }
        previous = cur;
        cur = NextOperation(cur, base, runState);
      }
      // The stretch ends at the end of the flow or at a change of the line,
      // which the looks below see first, or at an operation to step.
      stepNow = cur && wake.Mark() == mark;
    }
    if (stepNow) {
      Step(cur, previous, this);
      result = retVal->ToInt();
      if (cur->kind == 'r') break;
      timers.Poll();
      previous = cur;
      cur = PassBraces(NextOperation(cur, base, runState), previous, retVal, runState.showRunLines, *this, runState);
    } else {
      // The signal that ended the stretch may be the timers' alarm.
      timers.Poll();
    }
    // The mark comes first: whatever changes after the looks below signals.
    mark = wake.Mark();
    calm = !runState.showRunLines && !runState.pause.load(std::memory_order_relaxed) && timers.WakesWhenDue();
    if (!EventPossible()) continue;
    calm = false;
    // Events, in this order: quit or reload, then the far end hanging up.
    bool quitOrReload = IsQuitOrReload();
    const int32_t sysQuitPos = program_->sysQuitPos, disconnectPos = program_->disconnectPos;
    if (sysQuitPos > 0 && quitOrReload && runState.handlerState.load() != kHandlerSysQuit) {
      if (ReloadPending()) settings.call->LineLog(Format("IsReload..., quitindex=%d", sysQuitPos));
      cur = operations[sysQuitPos].get();
    } else if (sysQuitPos <= 0 && quitOrReload) {
      if (LogLevel() > 0) WriteLog("sysQuitIndex<=0");
      break;
    } else if (disconnectPos >= 0 && settings.call->state.load() == kCallReleased && runState.handlerState.load() != kHandlerSysQuit) {
      cur = operations[disconnectPos].get();
    }
  }
  ReleaseDictionaries();
  runState.currentPos.store(-1);
  if (parent && settings.call && settings.call->state.load() == kCallReleaseHandled) settings.call->state.store(kCallReleased);
  runState.runningEnded.store(true);
  if (!parent) {
    Shell().SetLineStatus(settings.lineNo, "已停止");
    PrintOut().Close();
  }
  return result;
}

// Nothing can look at the line between the statements of the rounds: the
// caller's calm means no display, pause, possible event or timer due before
// its alarm signals, and a change of any of them signals the line's wake
// event, as does every flag the shell or the debugger sets; a new breakpoint
// is looked for after each round. So the notes a step makes for every
// statement (position, previous statement, result in _retVal, which the
// body never reads) are made once, where the rounds end.
TagOper* TagTelBasic::RunCalmRounds(TagForWhile& loop, TagOper*& previous, int32_t& result, const TagWakeEvent& wake,
                                    uint64_t mark) {
  TagVar* retVal = RetVal();
  const TagVar* const base = base_;
  TagOper* const closing = loop.body->partner;
  const TagCalmStatement* const body = loop.calmBody.data();
  const TagCalmStatement* const bodyEnd = body + loop.calmBody.size();
  // Kept for all rounds: their plain calculations compile nothing into the flow.
  TagLoopRun& state = loop.State(runState);
  TagOper* at = &loop;  // the statement running
  const TagCalmStatement* atStatement = nullptr;  // the same, when it is one of the body
  bool roundEnded = false;
  int32_t callResult = 0;  // the last call's, the body's calculations have their own
  NotePrevious(previous);
  // Compiled twice, with and without calls: a body without calls keeps what
  // its rounds use in registers, which a call would make it save and load
  // again on every statement.
  auto rounds = [&](auto withCalls) {
    for (bool first = true;; first = false) {
      at = &loop;
      atStatement = nullptr;
      bool holds;
      if (first) {
        loop.Run(base, runState);
        holds = state.holds;
      } else {
        holds = loop.RunNextRound(base, state);
      }
      // _retVal is left as a step would leave it where the rounds end: no
      // statement of the body reads it.
      if (!holds) return;
      for (const TagCalmStatement* s = body; s != bodyEnd; ++s) {
        at = s->op;
        atStatement = s;
        if (withCalls && s->call) {
          callResult = s->call->RunCalmly(base, *this, wake, mark);
          // As StoreResult stores a call's: the target (a plain variable) takes _retVal.
          if (s->op->resultTarget) s->op->resultTarget.In(base).Assign(*retVal);
          // A signal inside the function ended its calm stretch there; the
          // flow looks at it before its next statement, as a stepped flow would.
          if (wake.Mark() != mark) return;
        } else {
          s->Run(base);
        }
        if (LimitFaultPending()) [[unlikely]] return;
      }
      if (wake.Mark() != mark || runState.breakpoints.Any()) {
        roundEnded = true;
        return;
      }
    }
  };
  bool bodyCalls = std::any_of(body, bodyEnd, [](const TagCalmStatement& s) { return s.call != nullptr; });
  bool completed = Guarded(at, [&] {
    if (bodyCalls) {
      rounds(std::true_type{});
    } else {
      rounds(std::false_type{});
    }
  });
  int32_t atResult = !completed ? -1 : !atStatement ? 0 : atStatement->call ? callResult : atStatement->Result();
  runState.currentPos.store(at->position, std::memory_order_relaxed);
  if (roundEnded) {
    // The closing brace has passed the flow back to the loop's test, leaving
    // 0 where a call left its function's value. (Every other way out of the
    // rounds notes its own statement as the previous one.)
    previous = closing;
    retVal->SetInt(0);
    result = atResult;
    return &loop;
  }
  FinishStep(*at, atResult);
  result = retVal->ToInt();
  previous = at;
  return NextOperation(at, base, runState);
}

bool TagTelBasic::FunctionInterrupted() {
  TagTelBasic* m = MainScript();
  if (!m->EventPossible()) return false;
  if (m->runState.handlerState.load() != kHandlerSysQuit && m->IsQuitOrReload()) return true;
  return m->program_->disconnectPos >= 0 && settings.call->state.load() == kCallReleased;
}

// A function's body runs in a calm stretch only when the body is made of
// operations on variables; what the stepped loop looks at after each of them
// (timers, quit, reload, hang-up, pause, a leave) cannot change without
// signalling the wake event, and a breakpoint is looked for on each.
TagOper* TagTelBasic::RunBodyCalmly(TagOper* cur, TagOper*& previous, const TagWakeEvent& wake, uint64_t mark) {
  TagVar* retVal = RetVal();
  while (cur && wake.Mark() == mark && !BreakpointAt(*cur)) {
    if (cur->kind == '{' || cur->kind == '}') {
      // Passed as PassBraces passes them.
      retVal->SetInt(0);
    } else {
      CalmStep(cur, previous, wake, mark);
      if (cur->kind == 'r') return nullptr;
    }
    previous = cur;
    cur = NextOperation(cur, base_, runState);
  }
  return cur;
}

// A signal or a breakpoint that comes while the body runs is seen after it,
// as one that comes during a calm loop's round is. The body waits for
// nothing and uses neither the line nor the run flags, so a run needs no
// more than this.
void TagTelBasic::RunStraight() {
  BeginFunctionRun();
  const TagProgram& p = *program_;
  const TagVar* const base = base_;
  TagOper* at = p.straightReturn;
  Guarded(at, [&] {
    for (const TagCalmStatement& s : p.straightBody) {
      at = s.op;
      s.Run(base);
      if (LimitFaultPending()) [[unlikely]] FinishStep(*s.op, s.Result());
    }
    at = p.straightReturn;
    // A return stores nothing more than it has.
    int32_t result = p.straightReturn->Run(base);
    if (LimitFaultPending()) [[unlikely]] StoreFaultResult(*at, result);
  });
  EndFunctionRun();
}

// All runs of a function share its variables: whatever any of them filled
// since the outermost began is released when a run ends, and when none took
// a dictionary there is nothing to release (the run before the outermost
// left none behind). The caller still has to copy the result: a returned
// dictionary is released by the call once it has been copied.
inline void TagTelBasic::BeginFunctionRun() {
  if (runState.functionRuns++ == 0) runState.mapsTakenBeforeRuns = MapsTakenOnThisThread();
}

inline void TagTelBasic::EndFunctionRun() {
  --runState.functionRuns;
  if (MapsTakenOnThisThread() != runState.mapsTakenBeforeRuns) ReleaseDictionaries(RetVal());
}

int32_t TagTelBasic::RunFunction(const TagWakeEvent* calmWake, uint64_t calmMark) {
  TagTelBasic* m = MainScript();
  TagExecScope running(Exec());
  BeginFunctionRun();
  runState.stop.store(false, std::memory_order_relaxed);
  // The line's number and call change only when the script is moved to
  // another line, not from one call to the next.
  if (settings.call != m->settings.call || settings.lineNo != m->settings.lineNo) [[unlikely]] {
    settings.lineNo = m->settings.lineNo;
    settings.call = m->settings.call;
  }
  TagOper* previous = nullptr;
  TagVar* retVal = RetVal();
  const auto& operations = program_->operations;
  TagOper* cur = operations.empty() ? nullptr : operations[0].get();
  TagSysTimers& timers = *m->runState.timers;
  if (calmWake && program_->bodyRunsCalmly && settings.call) {
    TagOper* stoppedAt = RunBodyCalmly(cur, previous, *calmWake, calmMark);
    // Stopped between two statements: the looks a stepped statement is
    // followed by come first.
    if (stoppedAt) timers.Poll();
    cur = stoppedAt && !FunctionInterrupted() ? stoppedAt : nullptr;
  } else if (cur) {
    // The body's opening brace is passed as every other brace is.
    cur = PassBraces(cur, previous, retVal, m->runState.showRunLines, *this, m->runState);
  }
  while (cur && !m->runState.leave.load()) {
    if (!settings.call) break;
    Step(cur, previous, m);
    if (cur->kind == 'r') break;
    timers.Poll();
    previous = cur;
    cur = PassBraces(NextOperation(cur, base_, runState), previous, retVal, m->runState.showRunLines, *this, m->runState);
    if (FunctionInterrupted()) break;
  }
  EndFunctionRun();
  runState.currentPos.store(-1, std::memory_order_relaxed);
  return 0;
}

// ---------------------------------------------------------------- debugger hooks

void TagTelBasic::SetPause(bool on) {
  runState.pause.store(on);
  runState.stepOnce.store(false);
  // A continue clears the pause flag, which signals nothing by itself.
  MainScript()->RunWake().Signal();
}

void TagTelBasic::StepOnce() {
  runState.stepOnce.store(true);
  MainScript()->RunWake().Signal();
}

TagOper* TagTelBasic::OperationAt(int32_t position) {
  const TagProgram& mainProgram = MainScript()->Program();
  if (position < 0) return nullptr;
  if (position < static_cast<int32_t>(mainProgram.operations.size())) return mainProgram.operations[position].get();
  for (auto& f : mainProgram.functions) {
    const auto& ops = f->operations;
    int32_t local = position - f->basePosition;
    if (local >= 0 && local < static_cast<int32_t>(ops.size())) return ops[local].get();
  }
  return nullptr;
}

bool TagTelBasic::SetBreakpoint(int32_t position, bool on) {
  TagOper* op = OperationAt(position);
  if (!op) return false;
  MainScript()->runState.breakpoints.Set(position, on);
  return true;
}

void TagTelBasic::ClearAllBreakpoints() { MainScript()->runState.breakpoints.Clear(); }

const char* TagTelBasic::TypeName(int32_t type) {
  static const char* const kNames[] = {"空", "字符串", "整型", "浮点型", "字典(数组)型", "函数型"};
  return type >= 0 && type <= 5 ? kNames[type] : "未知类型";
}

bool TagTelBasic::LookupVar(std::string_view name, std::string* typeName, std::string* value, std::string* note) {
  TagVar* v = FindVar(name);
  if (!v) {
    *value = "变量名不存在.";
    return false;
  }
  *typeName = TypeName(v->type());
  *value = v->ToText();
  *note = v->note();
  return true;
}

std::string TagTelBasic::OperationVars(const TagOper& op) {
  std::string out;
  std::vector<std::string> seen;
  const std::string& s = op.source;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '"') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (!IsNameChar(s[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    i = WordEnd(s, i);
    std::string name = s.substr(start, i - start);
    TagVar* v = FindVar(name);
    if (!v || std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
    seen.push_back(name);
    if (!out.empty()) out += "\r\n";
    out += name + ": " + v->ToText();
  }
  return out;
}

}  // namespace vz
