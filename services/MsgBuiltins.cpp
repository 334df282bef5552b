// Message queue built-ins: the current message, sending, receiving,
// reading, rewriting, clearing, counting and ordering.
#include "services/MsgBuiltins.h"

#include <string>

#include "engine/TagCalculate.h"

namespace vz {

namespace {

// A receive built-in's outputs: the indexes of its out-arguments (-1: none).
struct RecvOutputs {
  int from, value, field0, count, ok;
};

// The receive built-ins: take the first message matching a test into the
// current message and report it through the outputs.
class TagRecvBuiltin : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;

 protected:
  int32_t Receive(const TagMsgTest& test, const RecvOutputs& out) {
    Arg(out.ok).SetInt(0);
    bool taken = false;
    TagMsgFields& cur = Current();
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { taken = q.Take(test, &cur); });
    if (rc < 0) return rc;
    if (!taken) return 0;
    Arg(out.from).SetInt(cur.fromLine);
    if (out.value >= 0) Arg(out.value).Assign(cur.value);
    Arg(out.field0).Assign(cur.fields[0]);
    Arg(out.count).SetInt(cur.count);
    Arg(out.ok).SetInt(1);
    return 1;
  }
};

// SetMsgField(index, value)
class TagSetMsgField final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    TagVar* field = CurrentField(IntArg(0));
    if (!field) return -1;
    field->Assign(Arg(1));
    return 0;
  }
};

// GetMsgField(index, variable)
class TagGetMsgField final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    TagVar* field = CurrentField(IntArg(0));
    if (!field) return -1;
    Arg(1).Assign(*field);
    return 0;
  }
};

// GetMsgFieldVal(index): the field as the call's value.
class TagGetMsgFieldVal final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    TagVar& out = ResultVar();
    if (TagVar* field = CurrentField(IntArg(0))) {
      out.Assign(*field);
    } else {
      out.SetNull();
    }
    return out.ToInt();
  }
};

// SendMsg(line, queue, value, field count)
class TagSendMsg final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    TagMsgFields& cur = Current();
    cur.fromLine = LineNo();
    cur.value.Assign(Arg(2));
    cur.SetCount(IntArg(3));
    int32_t pushed = 0;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { pushed = q.Push(cur); });
    return rc < 0 ? rc : pushed;
  }
};

// RecvMsg(line, queue, from, value, field 0, count, ok)
class TagRecvMsg final : public TagRecvBuiltin {
 public:
  using TagRecvBuiltin::TagRecvBuiltin;
  int32_t run() override { return Receive(AnyMsg(), {2, 3, 4, 5, 6}); }
};

// RecvMsgForType(line, queue, value, from, field 0, count, ok)
class TagRecvMsgForType final : public TagRecvBuiltin {
 public:
  using TagRecvBuiltin::TagRecvBuiltin;
  int32_t run() override { return Receive(ValueEquals(Arg(2)), {3, -1, 4, 5, 6}); }
};

// RecvMsgForField(line, queue, index, value, from, value out, field 0, count, ok)
class TagRecvMsgForField final : public TagRecvBuiltin {
 public:
  using TagRecvBuiltin::TagRecvBuiltin;
  int32_t run() override { return Receive(FieldEquals(IntArg(2), Arg(3)), {4, 5, 6, 7, 8}); }
};

// RecvMsgFor2Field(line, queue, index 1, value 1, or-flag, index 2, value 2,
//                  from, value out, field 0, count, ok)
class TagRecvMsgFor2Field final : public TagRecvBuiltin {
 public:
  using TagRecvBuiltin::TagRecvBuiltin;
  int32_t run() override {
    int32_t i1 = IntArg(2), i2 = IntArg(5);
    bool either = IntArg(4) != 0;
    const TagVar& v1 = Arg(3);
    const TagVar& v2 = Arg(6);
    // A negative index names the value; an index not below the field count fails.
    auto test = [=, &v1, &v2](const TagMsgFields& m) {
      if (i1 >= m.count || i2 >= m.count) return false;
      bool a = VarEqual(m.Item(i1), v1), b = VarEqual(m.Item(i2), v2);
      return either ? a || b : a && b;
    };
    return Receive(test, {7, 8, 9, 10, 11});
  }
};

// ReadMsg(line, queue, mode, match value, from, value out)
class TagReadMsg final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    bool found = false;
    TagMsgFields& cur = Current();
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { found = q.Read(ModeTest(IntArg(2), Arg(3)), &cur); });
    if (rc < 0) return rc;
    if (!found) return 0;
    Arg(4).SetInt(cur.fromLine);
    Arg(5).Assign(cur.value);
    return 1;
  }
};

// The longest text ReadMsgFor( builds is 2046 bytes.
constexpr size_t kReadMsgForLimit = 2047;

// ReadMsgFor(line, queue, match index, match value, output index, text)
class TagReadMsgFor final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    int32_t matchIndex = IntArg(2), outIndex = IntArg(4);
    const TagVar& match = Arg(3);
    int32_t matched = 0;
    std::string text;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) {
      q.ForEach([&](const TagMsgFields& m) {
        if (!Matches(m, matchIndex, match)) return;
        std::string piece = Piece(m, outIndex);
        size_t separator = matched++ > 0 ? 1 : 0;
        if (text.size() + separator + piece.size() < kReadMsgForLimit) {
          if (separator) text += ',';
          text += piece;
        }
      });
    });
    if (rc < 0) return rc;
    if (matched > 0) Arg(5).SetText(text);
    return matched;
  }

 private:
  // -1 tests the value, an index of a field in use tests it, any other
  // index matches without a test.
  static bool Matches(const TagMsgFields& m, int32_t index, const TagVar& match) {
    if (index == -1) return VarEqual(m.value, match);
    if (m.HasField(index)) return VarEqual(m.fields[index], match);
    return true;
  }
  static std::string Piece(const TagMsgFields& m, int32_t index) {
    if (index == -1) return m.value.ToText();
    return m.HasField(index) ? m.fields[index].ToText() : std::string();
  }
};

// WriteMsg(line, queue, mode, match value, set index, new value)
class TagWriteMsg final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    bool found = false;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { found = q.Write(ModeTest(IntArg(2), Arg(3)), IntArg(4), Arg(5)); });
    return rc < 0 ? rc : found ? 1 : 0;
  }
};

// The clear and count built-ins: one queue operation with a test.
class TagQueueTestBuiltin : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;

 protected:
  int32_t Erase(const TagMsgTest& test) {
    int32_t n = 0;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { n = q.EraseIf(test); });
    return rc < 0 ? rc : n;
  }
  // The count also goes into out-argument countArg.
  int32_t Count(const TagMsgTest& test, int countArg) {
    int32_t n = 0;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) { n = q.CountIf(test); });
    if (rc < 0) return rc;
    Arg(countArg).SetInt(n);
    return n;
  }
};

class TagClearMsg final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Erase(AnyMsg()); }
};

class TagClearMsgFrom final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Erase(FromLine(IntArg(2))); }
};

class TagClearMsgForType final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Erase(ValueEquals(Arg(2))); }
};

class TagClearMsgForField final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Erase(FieldEquals(IntArg(2), Arg(3))); }
};

class TagGetMsgNum final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Count(AnyMsg(), 2); }
};

class TagGetMsgNumForType final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Count(ValueEquals(Arg(2)), 3); }
};

class TagGetMsgNumForField final : public TagQueueTestBuiltin {
 public:
  using TagQueueTestBuiltin::TagQueueTestBuiltin;
  int32_t run() override { return Count(FieldEquals(IntArg(2), Arg(3)), 4); }
};

// CountMsg(line, queue, index, dictionary): tallies the messages by their
// value (index below 0) or by a field in use; returns the keys new to the tally.
class TagCountMsg final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    int32_t index = IntArg(2);
    // Keys are copied out first: the dictionary is not written under the queue's lock.
    std::list<TagVar> keys;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) {
      q.ForEach([&](const TagMsgFields& m) {
        if (index < 0 || m.HasField(index)) keys.emplace_back().Assign(m.Item(index));
      });
    });
    if (rc < 0) return rc;
    int32_t added = 0;
    TagVar& dict = Arg(3);
    for (const TagVar& key : keys) {
      TagVar* entry = dict.ElementForWrite(key);
      if (entry->type() == kInt) {
        entry->SetInt(entry->intField() + 1);
      } else {
        entry->SetInt(1);
        ++added;
      }
    }
    return added;
  }
};

// SetMsgOrderBy(line, queue, field index, order)
class TagSetMsgOrderBy final : public TagMsgBuiltin {
 public:
  using TagMsgBuiltin::TagMsgBuiltin;
  int32_t run() override {
    int32_t index = IntArg(2), order = IntArg(3);
    bool valid = index >= -1 && index < kMsgFieldCount;
    int32_t rc = OnQueue(0, 1, [&](TagMsgList& q) {
      if (valid) q.SetOrder(index, order);
    });
    return rc < 0 ? rc : valid ? 0 : -1;
  }
};

const TagBuiltinEntry kMsgBuiltins[] = {
    {"SetMsgField(", Make<TagSetMsgField>},
    {"GetMsgField(", Make<TagGetMsgField>},
    {"GetMsgFieldVal(", Make<TagGetMsgFieldVal>},
    {"SendMsg(", Make<TagSendMsg>},
    {"RecvMsg(", Make<TagRecvMsg>},
    {"RecvMsgForType(", Make<TagRecvMsgForType>},
    {"RecvMsgForField(", Make<TagRecvMsgForField>},
    {"RecvMsgFor2Field(", Make<TagRecvMsgFor2Field>},
    {"ReadMsg(", Make<TagReadMsg>},
    {"ReadMsgFor(", Make<TagReadMsgFor>},
    {"WriteMsg(", Make<TagWriteMsg>},
    {"ClearMsg(", Make<TagClearMsg>},
    {"ClearMsgFrom(", Make<TagClearMsgFrom>},
    {"ClearMsgForType(", Make<TagClearMsgForType>},
    {"ClearMsgForField(", Make<TagClearMsgForField>},
    {"GetMsgNum(", Make<TagGetMsgNum>},
    {"GetMsgNumForType(", Make<TagGetMsgNumForType>},
    {"GetMsgNumForField(", Make<TagGetMsgNumForField>},
    {"CountMsg(", Make<TagCountMsg>},
    {"SetMsgOrderBy(", Make<TagSetMsgOrderBy>},
};

}  // namespace

void RegisterMsgBuiltins() { RegisterBuiltins(kMsgBuiltins); }

void RegisterServiceBuiltins() {
  RegisterMsgBuiltins();
  RegisterShareMemBuiltins();
  RegisterAcdBuiltins();
  RegisterInterLineBuiltins();
  RegisterSysInfoBuiltins();
}

}  // namespace vz
