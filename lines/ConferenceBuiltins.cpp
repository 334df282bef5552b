// Named conference room built-ins: thin wrappers over the process-wide
// room store (TagNameConfCtrl), which does the work with the line's call.
#include <map>

#include "engine/Host.h"
#include "lines/LineBuiltin.h"
#include "lines/TagNameConfCtrl.h"
#include "lines/TelephonyBuiltins.h"

namespace vz {

namespace {

// JoinConf(room, listen): the member count; -2 no room could be created;
// -3 the line could not join.
class TagJoinConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return NameConfCtrl().Join(call, TextFormArg(0), IntArg(1)); }
};

// ExitConf(): the room handle left, 0 when the line is in no named room.
class TagExitConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return NameConfCtrl().Exit(call); }
};

// GetConfNum(room, var members): the member count, 0 for an unknown room;
// members[channel] := the member's listen flag.
class TagGetConfNum final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    std::map<int32_t, int32_t> listen;
    bool writable = !Arg(1).isConst;
    int32_t n = NameConfCtrl().Members(TextFormArg(0), writable ? &listen : nullptr);
    for (const auto& [ch, flag] : listen) Arg(1).ElementForWrite(TagVar(ch))->SetInt(flag);
    return n;
  }
};

// IsInConf(line, var room, var listen): 1 with the room's name and the
// member's listen flag when the line is in a room; 0 with "" and 0.
class TagIsInConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    std::string room;
    int32_t listen = 0;
    bool found = NameConfCtrl().Find(IntArg(0), &room, &listen);
    Arg(1).SetText(room);
    Arg(2).SetInt(listen);
    return found ? 1 : 0;
  }
};

// RecConf(room, file): the record handle; -1 unknown room; -2 recorded
// already; -3 the recording did not start.
class TagRecConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return NameConfCtrl().Record(call, TextFormArg(0), VoicePathArg(1)); }
};

// RecConfCh(room, line, file): 0 started (or an empty file); the ms since
// the member's recording started when one runs; -1 unknown room or member;
// -3 the recording did not start.
class TagRecConfCh final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string file = TextFormArg(2);
    if (!file.empty()) file = VoicePathArg(2);
    return NameConfCtrl().RecordMember(call, TextFormArg(0), IntArg(1), file);
  }
};

// PlayConf(room, file, wait): the play handle; -1 unknown room; -2 playing
// already; -3 the play did not start.
class TagPlayConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    return NameConfCtrl().Play(call, TextFormArg(0), VoicePathArg(1), IntArg(2) != 0);
  }
};

const TagBuiltinEntry kConferenceBuiltins[] = {
    {"JoinConf(", Make<TagJoinConf>},   {"ExitConf(", Make<TagExitConf>}, {"GetConfNum(", Make<TagGetConfNum>},
    {"IsInConf(", Make<TagIsInConf>},   {"RecConf(", Make<TagRecConf>},   {"RecConfCh(", Make<TagRecConfCh>},
    {"PlayConf(", Make<TagPlayConf>},
};

}  // namespace

void RegisterConferenceBuiltins() { RegisterBuiltins(kConferenceBuiltins); }

}  // namespace vz
