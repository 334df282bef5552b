// Conference built-ins. The process-wide store of named rooms is not part of
// this build: JoinConf opens a room of the line's own through the call
// object's room operations, and the built-ins that look rooms up by name
// find none (the answers of an empty store).
#include "engine/Host.h"
#include "lines/LineBuiltin.h"
#include "lines/TelephonyBuiltins.h"

namespace vz {

namespace {

// JoinConf(room, listen): the member count; -2 no room could be created;
// -3 the line could not join.
class TagJoinConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    int32_t mediaKind = 0, room = 0;
    int32_t created = call.CreateConfRoom(&mediaKind, &room);
    call.LineLog(Format("CreateConfRoom(isSipConf=%d): ret=%d, sess=%d", mediaKind, created, room));
    if (created < 0) return -2;
    int32_t listen = IntArg(1);
    int32_t joined = call.JoinConfRoom(room, mediaKind, listen);
    call.LineLog(Format("JoinConfRoom(sess=%d, isSipConf=%d, isListen=%d): %d", room, mediaKind, listen, joined));
    if (joined < 0) {
      call.CloseConfRoom(room, mediaKind);
      return -3;
    }
    return 1;
  }
};

// ExitConf(): the room handle left, 0 when the line is in no named room.
class TagExitConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override { return 0; }
};

// GetConfNum(room, var members): 0 for a room that is not known.
class TagGetConfNum final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override { return 0; }
};

// IsInConf(line, var room, var listen): 0 with an empty room name.
class TagIsInConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    Arg(1).SetText("");
    Arg(2).SetInt(0);
    return 0;
  }
};

// RecConf(room, file), RecConfCh(room, line, file), PlayConf(room, file,
// wait): -1 for a room that is not known.
class TagRecConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override { return -1; }
};

class TagRecConfCh final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override { return -1; }
};

class TagPlayConf final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override { return -1; }
};

const TagBuiltinEntry kConferenceBuiltins[] = {
    {"JoinConf(", Make<TagJoinConf>},   {"ExitConf(", Make<TagExitConf>}, {"GetConfNum(", Make<TagGetConfNum>},
    {"IsInConf(", Make<TagIsInConf>},   {"RecConf(", Make<TagRecConf>},   {"RecConfCh(", Make<TagRecConfCh>},
    {"PlayConf(", Make<TagPlayConf>},
};

}  // namespace

void RegisterConferenceBuiltins() { RegisterBuiltins(kConferenceBuiltins); }

}  // namespace vz
