#include "engine/builtins/LanguageBuiltins.h"

#include <algorithm>
#include <thread>

#include "engine/ControlOps.h"
#include "engine/Host.h"
#include "engine/RunStates.h"
#include "engine/TStdOut.h"
#include "engine/TagBuiltin.h"
#include "engine/TagNvCall.h"
#include "engine/TagSysTimers.h"
#include "engine/TagTelBasic.h"
#include "platform/Clock.h"
#include "platform/NamedEvent.h"
#include "platform/RuntimeDir.h"
#include "platform/WakeEvent.h"

namespace vz {

namespace {

// IsSysQuit(var): var := 1 when quit was requested, else 0.
class TagIsSysQuit final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t quit = MainScript().runState.quitRequested.load() ? 1 : 0;
    Arg(0).SetInt(quit);
    return quit;
  }
};

// Exit(code): asks the application to quit; a nonzero code also sets the
// "AutoRun Quit" event that an outside supervisor watches.
class TagExit final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t code = IntArg(0);
    if (code != 0) {
      TagNamedEvent autoRunQuit(RuntimeDir(), "AutoRun Quit");
      SleepMs(200);
      autoRunQuit.Set();
    }
    WriteLog("Exit()!");
    MainScript().runState.exitCode.store(code);
    Shell().RequestQuit();
    return code;
  }
};

// OnDisconn() and Close(): the disconnect handler starts here.
class TagClose final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTelBasic& m = MainScript();
    if (TagNvCall* call = Call()) {
      int32_t released = kCallReleased;
      call->state.compare_exchange_strong(released, kCallReleaseHandled);
    }
    int32_t result = m.runState.lastDialResult;
    m.runState.lastDialResult = 0;
    SleepMs(50);
    return result;
  }
};

// OnSysQuit(): the system-quit handler starts here.
class TagOnSysQuit final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    MainScript().runState.handlerState.store(kHandlerSysQuit);
    return 0;
  }
};

class TagAssert final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t value = IntArg(0);
    if (value != 0) return value;
    if (Shell().IsDebugging(LineNo())) {
      Shell().ShowMessage("Stop for Assert", Format("Assert Failed: line=%d, '%s'", line, source.c_str()));
      MainScript().runState.pause.store(true);
    } else if (Call()) {
      Call()->LineLog(Format("Assert Failed: line=%d", line));
    }
    return value;
  }
};

// StartTimer(f, seconds): the timer is registered when the statement is
// compiled, so f must name a function defined above it; each instance of
// the script registers it again for its own timers.
class TagStartTimer final : public TagBuiltin {
 public:
  explicit TagStartTimer(const TagArgs& a) : TagBuiltin(a) {
    TagVar& f = Arg(0);
    if (f.type() != kFunc || !f.function()) return;
    name_ = f.function()->Program().flowName;
    if (f.function() != &Script()) f.function()->CountCaller(Script().Program().flowName);
    call_ = std::make_unique<TagCall>(&f, Script(), std::vector<TagVar*>{});
    Instantiate(Script());
  }
  void Instantiate(TagTelBasic& flow) override {
    if (call_) flow.Timers().Register(name_, call_.get());
  }
  void VisitRefs(const TagRefVisitor& visit) override {
    TagBuiltin::VisitRefs(visit);
    if (call_) call_->VisitRefs(visit);
  }
  int32_t run() override {
    if (name_.empty() || Arg(0).type() != kFunc) return -1;
    double ms = FloatArg(1) * 1000.0;
    return Script().Timers().Start(name_, ms > 0 && ms < 4e9 ? static_cast<uint32_t>(ms) : 0);
  }

 private:
  std::string name_;
  std::unique_ptr<TagCall> call_;  // what the timer runs, with no arguments
};

// StopTimer(f): stops f's timer; StopTimer(0) stops every timer.
class TagStopTimer final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagVar& f = Arg(0);
    if (f.type() == kFunc && f.function()) return Script().Timers().Stop(f.function()->Program().flowName);
    if (f.type() == kInt && f.intField() == 0) return Script().Timers().Stop("");
    return -1;
  }
};

// Sleep(seconds): 0 waits until the call is released or the script stops;
// a negative time returns at once (it would otherwise never end). Quit,
// reload and stop requests wake the script so its handlers run.
// The line sleeps on its wake event, which its call's state changes, the
// abort flag and the run flags signal, and checks its call after each wake
// from 20 ms on.
class TagSleep final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    double ms = FloatArg(0) * 1000.0;
    if (ms < 0 || ms != ms) return 0;
    int64_t limit = ms > 0 ? std::max<int64_t>(1, static_cast<int64_t>(std::min(ms, 4e9))) : 0;
    TagTelBasic& m = MainScript();
    TagNvCall* call = Call();
    // The run flags signal this event (the call's, or the script's own
    // without a line), and so do the call's changes.
    TagWakeEvent& wake = m.RunWake();
    uint32_t start = TickMs();
    for (;;) {
      uint64_t mark = wake.Mark();
      if (m.runState.stop.load() || m.runState.leave.load() ||
          (m.runState.handlerState.load() != kHandlerSysQuit && m.IsQuitOrReload())) {
        break;
      }
      int64_t elapsed = static_cast<int64_t>(TickMs() - start);
      if (limit != 0 && elapsed >= limit) break;
      int64_t wait = limit != 0 ? limit - elapsed : -1;
      if (!call) {
        wake.WaitFor(mark, wait);
        continue;
      }
      if (elapsed < kFirstCheckMs) {
        wait = ShorterWait(wait, kFirstCheckMs - elapsed);
      } else {
        if (call->abort.load()) break;
        int32_t before = call->prevState;
        call->IsOnline();
        if (call->state.load() == kCallReleased && before == kCallConnected) break;
      }
      call->WaitForWake(mark, wait);
    }
    return 0;
  }

 private:
  // The call is first looked at after 20 ms: a shorter sleep leaves it
  // alone (its connect time, its talk limit), as it always has.
  static constexpr int64_t kFirstCheckMs = 20;
};

class TagPrint final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TStdOut& out = Script().PrintOut();
    if (!out.IsReady()) out.Open(Format("_stdout%d.txt", LineNo()));
    return out.Print(LineNo(), IsText(0) ? TextArg(0) : TextFormArg(0));
  }
};

class TagSetPrintTo final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    Script().PrintOut().Open(TextArg(0));
    return 0;
  }
};

const TagBuiltinEntry kLanguageBuiltins[] = {
    {"IsSysQuit(", Make<TagIsSysQuit>},   {"Exit(", Make<TagExit>},           {"Close(", Make<TagClose>},
    {"OnDisconn(", Make<TagClose>},       {"OnSysQuit(", Make<TagOnSysQuit>}, {"Assert(", Make<TagAssert>},
    {"StartTimer(", Make<TagStartTimer>}, {"StopTimer(", Make<TagStopTimer>}, {"Sleep(", Make<TagSleep>},
    {"Print(", Make<TagPrint>},           {"SetPrintTo(", Make<TagSetPrintTo>},
};

}  // namespace

void RegisterLanguageBuiltins() { RegisterBuiltins(kLanguageBuiltins); }

}  // namespace vz
