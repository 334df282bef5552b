// System information (GetSysInfo(, GetSysInfoVal() and the line display
// built-ins (DispInfo(, SetDispColor(). They run on their own line's thread
// and read its call object, the line drive's counters and the published
// texts of the other subsystems.
#include <strings.h>

#include <ctime>
#include <optional>

#include "engine/Host.h"
#include "engine/TagNvCall.h"
#include "lines/TagTelDrive.h"
#include "services/MsgBuiltins.h"
#include "services/SysFacts.h"

namespace vz {

namespace {

// What the fact readers look at, gathered once per built-in call.
struct FactContext {
  TagTelBasic& main;
  TagNvCall* call;
  int32_t line;
  TagTelDrive* drive;
  bool all;  // GetSysInfo( (every fact) rather than GetSysInfoVal(
  std::optional<TagLineGroups> connected;

  // One scan of the drive for the three connected counts.
  const TagLineGroups& Connected() {
    if (!connected) {
      connected.emplace();
      if (drive) drive->ConnectedCounts(&*connected);
    }
    return *connected;
  }
  // Seconds in the call and its connect time; zeros when not connected.
  void Talk(int32_t* seconds, int64_t* since) {
    *seconds = 0;
    *since = 0;
    if (drive) {
      if (drive->TalkInfo(line, seconds, since)) return;
      *seconds = 0;
      *since = 0;
    } else if (call && call->state.load() == kCallConnected) {
      *since = call->connectTime.load();
      *seconds = static_cast<int32_t>(std::time(nullptr) - *since);
    }
  }
};

// Writes one fact into out; false leaves out unchanged.
using FactReader = bool (*)(FactContext&, TagVar& out);

// A fact of the line's call; 0 when the script has no call object.
template <int32_t (*Get)(TagNvCall&)>
bool CallFact(FactContext& c, TagVar& out) {
  out.SetInt(c.call ? Get(*c.call) : 0);
  return true;
}

bool IsBlockFact(FactContext& c, TagVar& out) {
  if (c.all) {
    out.SetInt(c.drive && c.call ? c.drive->Blocked(c.line) : -1);
    return true;
  }
  if (!c.call) return false;
  out.SetInt(c.call->blocked.load());
  return true;
}

struct Fact {
  const char* name;
  FactReader read;
};

// In the order GetSysInfo( writes them.
const Fact kFacts[] = {
    {"CardSerNo", [](FactContext&, TagVar& o) { o.SetText(CardSerialText()); return true; }},
    {"Version", [](FactContext&, TagVar& o) { o.SetText(VersionText()); return true; }},
    {"AcmBci1", CallFact<[](TagNvCall& k) { return k.backwardIndicators[0]; }>},
    {"AcmBci2", CallFact<[](TagNvCall& k) { return k.backwardIndicators[1]; }>},
    {"CauseId", CallFact<[](TagNvCall& k) { return k.releaseCause; }>},
    {"IsLastExitConf", CallFact<[](TagNvCall& k) { return k.lastConfFlag; }>},
    {"IsMediaOk", CallFact<[](TagNvCall& k) { return k.IsMediaOk() ? 1 : 0; }>},
    {"ChState", CallFact<[](TagNvCall& k) { return k.GetChState(); }>},
    {"CallType", CallFact<[](TagNvCall& k) { return k.GetCallType(); }>},
    {"DbErrInfo", [](FactContext& c, TagVar& o) { o.SetText(DbErrInfoText(c.main)); return true; }},
    {"ExLineConnectedNum", [](FactContext& c, TagVar& o) { o.SetInt(c.Connected().external); return true; }},
    {"InLineConnectedNum", [](FactContext& c, TagVar& o) { o.SetInt(c.Connected().internal); return true; }},
    {"VoipConnectedNum", [](FactContext& c, TagVar& o) { o.SetInt(c.Connected().ip); return true; }},
    {"IsBlock", IsBlockFact},
    {"TalkTime",
     [](FactContext& c, TagVar& o) {
       int32_t s;
       int64_t t;
       c.Talk(&s, &t);
       o.SetInt(s);
       return true;
     }},
    {"ConnectedTime1",
     [](FactContext& c, TagVar& o) {
       int32_t s;
       int64_t t;
       c.Talk(&s, &t);
       o.SetInt(static_cast<int32_t>(t));
       return true;
     }},
};

class TagSysInfoBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  FactContext Context(bool all) { return {MainScript(), Call(), LineNo(), TagTelDrive::Instance(), all, {}}; }
};

// GetSysInfo(dictionary variable): every fact; returns the entry count.
class TagGetSysInfo final : public TagSysInfoBuiltin {
 public:
  using TagSysInfoBuiltin::TagSysInfoBuiltin;
  int32_t run() override {
    FactContext c = Context(true);
    TagVar& dict = Arg(0);
    TagVar key;
    for (const Fact& f : kFacts) {
      key.SetText(f.name);
      f.read(c, *dict.ElementForWrite(key));
    }
    return dict.type() == kMap ? dict.Length() : 0;
  }
};

// GetSysInfoVal(key, variable): one fact, the key in any letter case.
class TagGetSysInfoVal final : public TagSysInfoBuiltin {
 public:
  using TagSysInfoBuiltin::TagSysInfoBuiltin;
  int32_t run() override {
    const std::string name = TextFormArg(0);
    for (const Fact& f : kFacts) {
      if (strcasecmp(f.name, name.c_str()) != 0) continue;
      FactContext c = Context(false);
      f.read(c, Arg(1));
      return 0;
    }
    return -1;
  }
};

// The status row has 8 columns; the user columns start at column 5.
constexpr int32_t kStatusColumns = 8;
constexpr int32_t kFirstUserColumn = 5;

// DispInfo(index, value): the value's text into column index + 5 of this line's row.
class TagDispInfo final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t index = IntArg(0);
    int32_t column = index + kFirstUserColumn;
    if (column >= 0 && column < kStatusColumns) Shell().SetLineInfo(LineNo(), index, TextFormArg(1));
    return 0;
  }
};

// SetDispColor(font colour index, background colour index)
class TagSetDispColor final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    Shell().SetLineUserColors(LineNo(), IntArg(0), IntArg(1));
    return 0;
  }
};

const TagBuiltinEntry kSysInfoBuiltins[] = {
    {"GetSysInfo(", Make<TagGetSysInfo>},
    {"GetSysInfoVal(", Make<TagGetSysInfoVal>},
    {"DispInfo(", Make<TagDispInfo>},
    {"SetDispColor(", Make<TagSetDispColor>},
};

}  // namespace

void RegisterSysInfoBuiltins() { RegisterBuiltins(kSysInfoBuiltins); }

}  // namespace vz
