// ACD list built-ins; messages go out of and into the line's current message.
#include "services/AcdList.h"
#include "services/MsgBuiltins.h"

namespace vz {

namespace {

// AcdListSend(group name, field count)
class TagAcdListSend final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  // The count is set before Send because the group stores a copy of the message as it is at that
  // moment. It is set on the line's own current message, so it stays changed afterwards.
  int32_t run() override {
    TagMsgFields& cur = Current();
    cur.SetCount(IntArg(1));
    return TagAcdList::Instance().Send(TextFormArg(0), cur);
  }
};

// AcdListNum(group name)
class TagAcdListNum final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  // Touches no message and claims nothing, so asking for the count leaves the order in which
  // groups are picked as it was.
  int32_t run() override { return TagAcdList::Instance().Num(TextFormArg(0)); }
};

// AcdListRead()
class TagAcdListRead final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  // The line number goes along because a read claims the group for this line. A result of 0 can
  // mean no group to pick or an empty one.
  int32_t run() override { return TagAcdList::Instance().Read(LineNo(), &Current()); }
};

// AcdListRecv(index, value)
class TagAcdListRecv final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  // Takes the message out of its group, and may take it from a group that another line has
  // claimed.
  int32_t run() override { return TagAcdList::Instance().Recv(LineNo(), IntArg(0), Arg(1), &Current()); }
};

// AcdListClear(index, value)
class TagAcdListClear final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return TagAcdList::Instance().Clear(IntArg(0), Arg(1)); }
};

// AcdListWrite(mode, match value, set index, new value)
class TagAcdListWrite final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  // Passes no line number, as Clear does: both work on groups whatever line owns them.
  int32_t run() override { return TagAcdList::Instance().Write(IntArg(0), Arg(1), IntArg(2), Arg(3)); }
};

const TagBuiltinEntry kAcdBuiltins[] = {
    {"AcdListSend(", Make<TagAcdListSend>},   {"AcdListNum(", Make<TagAcdListNum>},
    {"AcdListRead(", Make<TagAcdListRead>},   {"AcdListRecv(", Make<TagAcdListRecv>},
    {"AcdListClear(", Make<TagAcdListClear>}, {"AcdListWrite(", Make<TagAcdListWrite>},
};

}  // namespace

void RegisterAcdBuiltins() { RegisterBuiltins(kAcdBuiltins); }

}  // namespace vz
