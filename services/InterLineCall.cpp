// Inter-line calls: a script function runs on a serving line's thread for a
// caller on another line, which waits for the reply in its reply queue.
//
// Request: from line = caller, value = the function's name, field 0 = the
// copy-back flag, fields 1..n = the parameters' values. Reply: the request
// with field 0 = status (0 done, -2 parameter count differs, -3 no such
// function) and value = the function's integer result.
#include <memory>

#include "engine/ControlOps.h"
#include "engine/TagNvCall.h"
#include "platform/Clock.h"
#include "platform/WakeEvent.h"
#include "services/MsgBuiltins.h"

namespace vz {

namespace {

// InterLineCall(server queue, timeout seconds, copy-back flag, result variable)
class TagInterLineCall final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    TagTelBasic& flow = Script();
    if (!flow.IsFunction()) return -1;
    const int32_t queue = IntArg(0);
    TagVar* const* params = flow.ParamVars();
    const size_t paramCount = flow.ParamCount();
    // Field 0 carries the flag, so at most 19 parameters travel.
    if (queue < 0 || queue >= kQueueCount || paramCount >= static_cast<size_t>(kMsgFieldCount)) return -2;
    const bool copyBack = IntArg(2) != 0;

    TagMsgQueues& own = MsgQueuesOf(MainScript());
    TagMsgFields& req = own.current;
    req.fromLine = LineNo();
    req.value.SetText(flow.Program().flowName);
    req.fields[0].SetInt(IntArg(2));
    for (size_t i = 0; i < paramCount; ++i) req.fields[i + 1].Assign(*params[i]);
    req.SetCount(static_cast<int32_t>(paramCount) + 1);

    own.reply.EraseIf(AnyMsg());
    TagMsgList& server = ServerQueue(queue);
    const int32_t pushed = server.Push(req);
    const int32_t timeout = IntArg(1);
    if (timeout == 0) return pushed;

    // The server's reply and the run flags signal the caller's wake event.
    const uint32_t start = TickMs();
    const uint32_t limitMs = static_cast<uint32_t>(timeout) * 1000u;
    TagNvCall* line = Call();
    TagWakeEvent& wake = MainScript().RunWake();
    for (;;) {
      uint64_t mark = wake.Mark();
      if (own.reply.Take(AnyMsg(), &req)) break;
      if (Stopped()) return pushed;
      if (TickMs() - start > limitMs) {
        server.EraseIf(FromLine(LineNo()));
        return -4;
      }
      if (line) {
        line->WaitForWake(mark, MsUntilPassed(start, limitMs));
      } else {
        wake.WaitFor(mark, MsUntilPassed(start, limitMs));
      }
    }
    if (req.fields[0].ToInt() < 0) return -3;
    Arg(3).Assign(req.value);
    if (copyBack) {
      for (size_t i = 0; i < paramCount && req.HasField(static_cast<int32_t>(i) + 1); ++i) {
        params[i]->Assign(req.fields[i + 1]);
      }
    }
    return pushed;
  }

 private:
  bool Stopped() {
    TagTelBasic& main = MainScript();
    return main.runState.stop.load() || Script().runState.stop.load() || main.runState.quitRequested.load();
  }
};

// InterLineServer(server queue): serves at most one waiting request.
class TagInterLineServer final : public TagMsgBuiltin {
 public:
  explicit TagInterLineServer(const TagArgs& a) : TagMsgBuiltin(a) {
    // Other lines call this script's functions by name: none may be dropped as unused.
    MainScript().compile.removeUnused = false;
  }
  int32_t run() override {
    const int32_t queue = IntArg(0);
    if (queue < 0 || queue >= kQueueCount) return -1;
    TagMsgFields req;
    if (!ServerQueue(queue).Take(AnyMsg(), &req)) return 0;
    int32_t status = Serve(req);
    req.fields[0].SetInt(status);
    if (status < 0) req.count = 1;
    int32_t rc = WithLineScript(Script(), req.fromLine, [&](TagTelBasic& caller) {
      MsgQueuesOf(caller).reply.Push(req);
      caller.RunWake().Signal();  // the caller sleeps until its reply comes
    });
    return rc < 0 ? rc : 1;
  }

 private:
  // Runs the requested function as an ordinary call with fields 1..n as its
  // arguments (copied back into them); returns the status.
  int32_t Serve(TagMsgFields& req) {
    TagTelBasic* f = FindFunction(req.value.ToText());
    if (!f) return -3;
    const int32_t n = req.count - 1;
    if (static_cast<int32_t>(f->ParamCount()) != n) return -2;
    const bool copyBack = req.fields[0].ToInt() != 0;
    std::vector<TagVar*> args;
    for (int32_t i = 1; i <= n; ++i) args.push_back(&req.fields[i]);
    TagTelBasic& flow = Script();
    req.value.SetInt(TagCall::Invoke(flow, f, args.data(), args.size(), *flow.RetVal(), *this));
    if (!copyBack) req.count = 1;
    return 0;
  }

  TagTelBasic* FindFunction(const std::string& name) {
    for (const auto& f : MainScript().Functions()) {
      if (f->Program().flowName == name) return f.get();
    }
    return nullptr;
  }
};

const TagBuiltinEntry kInterLineBuiltins[] = {
    {"InterLineCall(", Make<TagInterLineCall>},
    {"InterLineServer(", Make<TagInterLineServer>},
};

}  // namespace

void RegisterInterLineBuiltins() { RegisterBuiltins(kInterLineBuiltins); }

}  // namespace vz
