// Keys typed by the operator for a line in the status display: PcGetKeys
// takes them, PcSetKeys shows a text there.
#include <algorithm>

#include "engine/Host.h"
#include "engine/TagTelBasic.h"
#include "lines/LineBuiltin.h"
#include "lines/LineMetrics.h"
#include "lines/TelephonyBuiltins.h"
#include "platform/Clock.h"

namespace vz {

namespace {

// The keys that end an input: none without an end key; otherwise the end key
// and '#'; an end key of '*' or '.' accepts both.
std::string EndKeys(char endKey) {
  if (!endKey) return "";
  std::string keys{endKey, '#'};
  if (endKey == '*' || endKey == '.') keys = "*.#";
  return keys;
}

// PcGetKeys(var keys, maximum, timeout): the number of keys taken; -1 on a
// time-out (keys empty, typed keys stay); -2 when the line hung up or the
// script stops.
class TagPcGetKeys final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;

 protected:
  int32_t RunOn(TagNvCall& call) override {
    TagTelBasic& m = MainScript();
    const int line = LineNo();
    const int32_t maximum = IntArg(1);
    const int32_t timeout = IntArg(2);
    const std::string ends = EndKeys(m.settings.play.endKey);
    uint32_t start = TickMs(), grew = start;
    size_t seen = 0;
    for (;;) {
      uint64_t mark = call.wake.Mark();
      call.IsOnline();
      if (call.state.load() == kCallReleased || call.abort.load() || m.runState.stop.load() || m.runState.leave.load()) {
        Arg(0).SetText("");
        return -2;
      }
      std::string typed = Shell().PeekKeys(line);
      if (typed.size() > seen) grew = TickMs();
      seen = typed.size();
      // An end key counts when it comes within the maximum count; keys typed
      // ahead beyond it belong to the next input.
      std::string_view reach(typed);
      if (maximum > 0) reach = reach.substr(0, static_cast<size_t>(maximum) + 1);
      size_t end = ends.empty() ? std::string::npos : reach.find_first_of(ends);
      if (end != std::string::npos) {
        std::string taken = Shell().TakeKeys(line, static_cast<int>(end + 1));
        if (!taken.empty() && taken.back() == '#') taken.pop_back();
        return Deliver(taken, static_cast<int32_t>(end + 1));
      }
      if (maximum > 0 && typed.size() >= static_cast<size_t>(maximum)) {
        return Deliver(Shell().TakeKeys(line, maximum), maximum);
      }
      uint32_t now = TickMs();
      bool keyTimeOut = call.keyTimeout > 0 && now - grew > static_cast<uint32_t>(call.keyTimeout) * 1000u;
      bool timedOut = timeout > 0 && now - start > static_cast<uint32_t>(timeout) * 1000u;
      if (keyTimeOut || timedOut) {
        Arg(0).SetText("");
        return -1;
      }
      call.WaitForWake(mark, ShorterWait(call.keyTimeout > 0 ? MsUntilPassed(grew, int64_t{call.keyTimeout} * 1000) : -1,
                                         timeout > 0 ? MsUntilPassed(start, int64_t{timeout} * 1000) : -1));
    }
  }

 private:
  int32_t Deliver(std::string keys, int32_t count) {
    TagNvCall* call = MainScript().settings.call;
    CountKeysReceived(call ? call->lineType : static_cast<int>(kLineVirtual), count);
    bool starToPoint = MainScript().settings.starToPoint != 0;
    std::replace(keys.begin(), keys.end(), starToPoint ? '*' : '.', starToPoint ? '.' : '*');
    Arg(0).SetText(keys);
    return count;
  }
};

// PcSetKeys(line, text): shows the text in that line's keys column.
class TagPcSetKeys final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    Shell().ShowLineKeys(IntArg(0), TextFormArg(1));
    return 0;
  }
};

const TagBuiltinEntry kPcKeysBuiltins[] = {
    {"PcGetKeys(", Make<TagPcGetKeys>},
    {"PcSetKeys(", Make<TagPcSetKeys>},
};

}  // namespace

void RegisterPcKeysBuiltins() { RegisterBuiltins(kPcKeysBuiltins); }

}  // namespace vz
