// Calls and keys: ringing, answering, dialling, DTMF keys, hanging up,
// caller numbers, links, fax, FSK and the raw signalling data.
#include <algorithm>
#include <cctype>

#include "engine/Host.h"
#include "engine/TagKeyword.h"
#include "lines/LineBuiltin.h"
#include "lines/LineMetrics.h"
#include "lines/TelephonyBuiltins.h"
#include "media/LineVoice.h"

namespace vz {

namespace {

// Numbers this long or longer are refused before the line is touched.
constexpr size_t kMaxDialDigits = 100;

// Like the other classes here, it holds no state of its own: RunOn receives the line's call
// object, reads the script arguments through the base class, and its return value is the
// statement's result.
class TagWaitRing final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.WaitRing(IntArg(0)); }
};

class TagIsRings final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The argument goes to the call as an integer and the answer comes back unchanged, so the
  // meaning of each result code is settled in TagNvCall.
  int32_t RunOn(TagNvCall& call) override { return call.IsRings(IntArg(0)); }
};

// IsRinging(var caller, var callee)
class TagIsRinging final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string caller, callee;
    int32_t result = call.IsRinging(&caller, &callee);
    // Both variables are written only for a positive result. On 0 or a negative code the script's
    // variables keep what they held, so a script must test the result before it uses the numbers.
    if (result > 0) {
      Arg(0).SetText(caller);
      Arg(1).SetText(callee);
    }
    return result;
  }
};

class TagAnswer final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // Any non-zero argument is reduced to 1, so Answer(5) acts as Answer(1) and the call only ever
  // receives 0 or 1.
  int32_t RunOn(TagNvCall& call) override { return call.Answer(IntArg(0) != 0 ? 1 : 0); }
};

// Star to point on: "*" becomes "."; off: "." becomes "*".
void ApplyStarToPoint(std::string& keys, bool starToPoint) {
  // One of the two replacements runs on each call, and the text keeps its length. With the setting
  // on, "12*5" becomes "12.5"; with it off, "12*5" stays as it is and "12.5" would become "12*5".
  std::replace(keys.begin(), keys.end(), starToPoint ? '*' : '.', starToPoint ? '.' : '*');
}

// GetKeys(var keys, max length, timeout seconds). A timeout with a timeout
// voice set plays it and hangs up.
class TagGetKeys final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // The end key, the timeout voice and the star setting are read from the main script, so a
    // GetKeys inside a script function follows the same settings as one in the main flow.
    TagTelBasic& main = MainScript();
    std::string keys;
    int32_t result = call.GetKeys(&keys, IntArg(1), IntArg(2), main.settings.play.endKey);
    // Only a result of 0 or more is counted, and the count is the number of keys collected, not
    // the result code.
    if (result >= 0) CountKeysReceived(call.lineType, static_cast<int32_t>(keys.size()));
    // Every negative result takes this branch when a timeout voice is set. The voice must be
    // played before Hangup, since there is no caller left to hear it afterwards; the result of
    // Play is not looked at.
    if (result < 0 && !main.settings.play.timeoutVoice.empty()) {
      call.Play(ScriptVoicePath(main, main.settings.play.timeoutVoice), false, false);
      call.Hangup();
    }
    // This step also runs after a negative result, so keys collected before the failure still
    // reach the script variable, translated in the same way as after a success.
    ApplyStarToPoint(keys, main.settings.starToPoint != 0);
    Arg(0).SetText(keys);
    return result;
  }
};

// On a virtual line the keys come from the operator, so GetKeys( builds
// whatever PcGetKeys( builds.
std::unique_ptr<TagOper> MakeGetKeys(const TagArgs& a) {
  // The choice is made when the statement is built, not each time it runs. Without a script or a
  // call there is no line type to test, and the ordinary GetKeys is built.
  TagNvCall* call = a.script ? a.script->MainScript()->settings.call : nullptr;
  if (call && call->lineType == kLineVirtual) {
    // The factory is looked up by keyword position. If PcGetKeys( has no factory registered,
    // control falls through to the line version instead of failing.
    if (TagBuiltinFactory pc = BuiltinFactory(TagKeyword::Table().Position("PcGetKeys("))) return pc(a);
  }
  return std::make_unique<TagGetKeys>(a);
}

class TagSetKeys final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.SetKeys(TextFormArg(0)); }
};

class TagClearKeys final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.ClearKeys();
    return 0;
  }
};

// KeysLen(var count)
class TagKeysLen final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // The count is given twice, in the variable and as the result, so a script can use either.
    int32_t count = call.KeysLen();
    Arg(0).SetInt(count);
    return count;
  }
};

class TagSetStarToPoint final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    // The call is not touched: the flag is kept as 0 or 1 in the main script's settings, where the
    // next GetKeys reads it. Keys already stored in script variables are not translated again.
    MainScript().settings.starToPoint = IntArg(0) != 0 ? 1 : 0;
    return 0;
  }
};

class TagOutCall final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    int32_t result = call.OutCall(TextFormArg(0));
    // The result is recorded for success and failure alike, before the failure mode is considered.
    // The call's state changes only for a negative result with mode 1; with other modes the script
    // has to act on the result itself.
    MainScript().runState.lastDialResult = result;
    if (result < 0 && call.dialFailureMode == 1) call.state.store(kCallDialFailed);
    return result;
  }
};

class TagDial final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string number = TextFormArg(0);
    // The limit counts characters of the text form, separators included: 99 pass, 100 are refused.
    // The refusal returns -100 directly, so neither Dial nor NoteDialFailure runs for it.
    if (number.size() >= kMaxDialDigits) return -100;
    return NoteDialFailure(call, MainScript(), call.Dial(number));
  }
};

class TagCheckDial final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The outcome goes through the same NoteDialFailure as that of Dial, so a failure found by a
  // later check is handled like one reported at once.
  int32_t RunOn(TagNvCall& call) override { return NoteDialFailure(call, MainScript(), call.CheckDial()); }
};

class TagSetDialFailedTo final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The result is the mode just stored. OutCall compares this field with 1 when a call fails.
  int32_t RunOn(TagNvCall& call) override { return call.dialFailureMode = IntArg(0); }
};

class TagSetDialOn final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // The second argument is stored first, then the mode, which is also the statement's result.
    call.dialCheckParam = IntArg(1);
    return call.dialCheckMode = IntArg(0);
  }
};

// SetTones(tone, p1 .. p9)
class TagSetTones final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // The tone lands in values[0] and p1 to p9 in values[1] to values[9]. All ten are filled
    // before the call because the array starts uninitialised.
    int32_t values[10];
    for (int i = 0; i < 10; ++i) values[i] = IntArg(i);
    return call.SetTones(values);
  }
};

class TagClearTones final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.ClearTones();
    return 0;
  }
};

class TagHangup final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.Hangup();
    return 0;
  }
};

// GetCallerId, GetCalleeId, GetFirstCalleeId (var number): a number found
// goes to the line log as well.
template <int32_t (TagNvCall::*Op)(std::string*)>
class TagNumberQuery : public TagLineBuiltin {
 public:
  // Only the pointer is kept, so the name must outlive the statement; the derived classes pass
  // string literals, which do.
  TagNumberQuery(const TagArgs& a, const char* name) : TagLineBuiltin(a), name_(name) {}
  int32_t RunOn(TagNvCall& call) override {
    std::string number;
    // Op is a template argument, so each derived class is tied to one TagNvCall query at compile
    // time and shares the logging and storing below.
    int32_t result = (call.*Op)(&number);
    if (!number.empty()) call.LineLog(Format("%s: %s", name_, number.c_str()));
    // The variable is written even when no number was found, so an empty answer clears an older
    // number, unlike IsRinging, which leaves its variables alone.
    Arg(0).SetText(number);
    return result;
  }

 private:
  const char* name_;
};
// The derived classes exist to fix the log name, so that each can be built from TagArgs alone like
// the other statements in the table.
class TagGetCallerId final : public TagNumberQuery<&TagNvCall::GetCallerId> {
 public:
  explicit TagGetCallerId(const TagArgs& a) : TagNumberQuery(a, "GetCallerId") {}
};
class TagGetCalleeId final : public TagNumberQuery<&TagNvCall::GetCalleeId> {
 public:
  explicit TagGetCalleeId(const TagArgs& a) : TagNumberQuery(a, "GetCalleeId") {}
};
class TagGetFirstCalleeId final : public TagNumberQuery<&TagNvCall::GetFirstCalleeId> {
 public:
  explicit TagGetFirstCalleeId(const TagArgs& a) : TagNumberQuery(a, "GetFirstCalleeId") {}
};

// LinkTo, ListenTo, UnlinkTo (line, mode)
template <int32_t (TagNvCall::*Op)(int32_t, int32_t)>
class TagLinkOp final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The three link statements differ only in the member function called; both arguments are passed
  // on as integers without a check here.
  int32_t RunOn(TagNvCall& call) override { return (call.*Op)(IntArg(0), IntArg(1)); }
};
using TagLinkTo = TagLinkOp<&TagNvCall::LinkTo>;
using TagListenTo = TagLinkOp<&TagNvCall::ListenTo>;
using TagUnlinkTo = TagLinkOp<&TagNvCall::UnlinkTo>;

class TagUnlinkAll final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.UnlinkAll(); }
};

// GetLinkList(var lines, var listen flags, var modes): entry i under key i.
class TagGetLinkList final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::vector<int32_t> lists[3];
    int32_t n = call.GetLinkList(&lists[0], &lists[1], &lists[2]);
    for (int v = 0; v < 3; ++v) {
      // The loop is bounded by the returned count and by each list's own length, so a short list
      // is never read past its end: with n = 3 and two modes, the third variable gets keys 0 and 1
      // only. A zero or negative n writes nothing.
      for (int32_t i = 0; i < n && i < static_cast<int32_t>(lists[v].size()); ++i) {
        TagVar key(i);
        Arg(v).ElementForWrite(key)->SetInt(lists[v][static_cast<size_t>(i)]);
      }
    }
    return n;
  }
};

class TagMakeRing final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.MakeRing(TextFormArg(0)); }
};

class TagGetHookState final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.GetHookState(); }
};

class TagTransferTo final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.TransferTo(TextFormArg(0)); }
};

class TagEnableLineSpeaker final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.EnableLineSpeaker(IntArg(0));
    return 0;
  }
};

class TagOpenLine final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.OpenLine();
    return 0;
  }
};

class TagCloseLine final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.CloseLine();
    return 0;
  }
};

class TagSetFaxLocalId final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.SetFaxLocalId(TextFormArg(0));
    return 0;
  }
};

// GetFaxResource(var total, var busy)
class TagGetFaxResource final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // Both counts start at 0, so the script gets 0 for a value that the call does not fill in.
    int32_t total = 0, busy = 0;
    call.GetFaxResource(&total, &busy);
    Arg(0).SetInt(total);
    Arg(1).SetInt(busy);
    return 0;
  }
};

// Fax files are taken as given, not as voice names.
class TagSendFax final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.SendFax(TextFormArg(0)); }
};

class TagRecvFax final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.RecvFax(TextFormArg(0)); }
};

// SendFskMsg(type, text, timeout)
class TagSendFskMsg final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.SendFskMsg(IntArg(0), TextFormArg(1), IntArg(2)); }
};

// RecvFskMsg(var type, var text, timeout)
class TagRecvFskMsg final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    int32_t type = 0;
    std::string text;
    // Type and text are stored whatever the result. If the call leaves them untouched, the script
    // reads type 0 and an empty text, not the values of an earlier message.
    int32_t result = call.RecvFskMsg(&type, &text, IntArg(2));
    Arg(0).SetInt(type);
    Arg(1).SetText(text);
    return result;
  }
};

// GetSigRawData(var data): the signalling message received, as bytes.
class TagGetSigRawData final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string data;
    int32_t n = call.GetSigData(&data);
    // The variable changes only when bytes were received; for 0 or a negative code it keeps its
    // old contents.
    if (n > 0) Arg(0).SetText(data);
    return n;
  }
};

// Gives 0 to 15 for a hexadecimal digit in either case, so 'B' gives 11, and -1 for other
// characters. The cast to unsigned char is needed because tolower is undefined for negative values
// other than EOF, which a signed char can hold.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

// Joins digits in pairs, high digit first, and skips blanks and tabs even inside a pair, so "1 2"
// gives the single byte 12 hex. The first other character ends the reading, and the result is then
// filled with zero bytes up to the text's length: "0A 1G" gives 0A 01 00 00 00.
std::string ParseSigHex(const std::string& text) {
  std::string bytes;
  // Holds the high digit waiting for its partner; -1 means none is waiting, since 0 is a valid
  // digit.
  int pending = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    int v = HexValue(c);
    if (v < 0) {
      // A digit left alone before the stop becomes a byte of its own, and it must be added before
      // the padding or it would land after the zeros.
      if (pending >= 0) bytes.push_back(static_cast<char>(pending));
      bytes.resize(std::max(bytes.size(), text.size()), '\0');
      return bytes;
    }
    if (pending < 0) {
      pending = v;
    } else {
      // Two digits give at most 15 * 16 + 15 = 255, so the pair fits one byte.
      bytes.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  // An odd number of digits leaves the last one as its own low-valued byte: "123" gives 12 03.
  if (pending >= 0) bytes.push_back(static_cast<char>(pending));
  return bytes;
}

namespace {

// SetSigRawData(data, length): hexadecimal text of 7 characters or more, or
// the text's own first `length` bytes (all of it for 0 or less).
class TagSetSigRawData final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    const std::string& text = TextArg(0);
    // Only the length and the first two characters decide this, and the length argument is then
    // ignored. "0A1B2C" has six characters and is taken as plain text, while "abcdefg" counts as
    // hexadecimal and gives AB CD EF followed by four zero bytes.
    if (IsText(0) && text.size() >= 7 && HexValue(text[0]) >= 0 && HexValue(text[1]) >= 0)
      return call.SetSigData(ParseSigHex(text));
    int32_t n = IntArg(1);
    int32_t size = static_cast<int32_t>(text.size()) + 1;  // the terminating NUL counts
    // Because the NUL is counted, "abc" has size 4: a length of 4 is accepted and 5 is refused
    // with -1. A zero or negative length passes this test and means the whole text.
    if (!IsText(0) || size < n) {
      WriteLog(Format("SetSigRawData: 参数不对, len=%d, i=%d, type=%d", n, IsText(0) ? size : 0, Arg(0).type()));
      return -1;
    }
    // Copying the NUL as well is within bounds because c_str() guarantees it. For "abc", length 2
    // then gives "ab", length 4 keeps the NUL, and length 0 drops it again and sends "abc".
    std::string bytes(text.c_str(), static_cast<size_t>(size));
    if (n > 0) bytes.resize(static_cast<size_t>(n));
    else bytes.pop_back();
    return call.SetSigData(bytes);
  }
};

// SetSigPara(kind, value): a text value, a number, or -1 for no value.
class TagSetSigPara final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    if (IsText(1)) return call.SetSigParaText(IntArg(0), TextArg(1));
    // A null value is turned into -1 here, so the call cannot tell it from a script that passes -1
    // itself. Text values never get this far; they take the separate text call above.
    return call.SetSigPara(IntArg(0), Arg(1).type() == kNull ? -1 : IntArg(1));
  }
};

class TagSetMaxTalkTime final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.SetMaxTalkTime(IntArg(0)); }
};

// The names carry the opening parenthesis, the same form MakeGetKeys uses for its keyword look-up.
// GetKeys( is the one entry with a factory of its own, because its class depends on the line type.
const TagBuiltinEntry kCallBuiltins[] = {
    {"WaitRing(", Make<TagWaitRing>},
    {"IsRings(", Make<TagIsRings>},
    {"IsRinging(", Make<TagIsRinging>},
    {"Answer(", Make<TagAnswer>},
    {"GetKeys(", MakeGetKeys},
    {"SetKeys(", Make<TagSetKeys>},
    {"ClearKeys(", Make<TagClearKeys>},
    {"KeysLen(", Make<TagKeysLen>},
    {"SetStarToPoint(", Make<TagSetStarToPoint>},
    {"OutCall(", Make<TagOutCall>},
    {"Dial(", Make<TagDial>},
    {"CheckDial(", Make<TagCheckDial>},
    {"SetDialFailedTo(", Make<TagSetDialFailedTo>},
    {"SetDialOn(", Make<TagSetDialOn>},
    {"SetTones(", Make<TagSetTones>},
    {"ClearTones(", Make<TagClearTones>},
    {"Hangup(", Make<TagHangup>},
    {"GetCallerId(", Make<TagGetCallerId>},
    {"GetCalleeId(", Make<TagGetCalleeId>},
    {"GetFirstCalleeId(", Make<TagGetFirstCalleeId>},
    {"LinkTo(", Make<TagLinkTo>},
    {"ListenTo(", Make<TagListenTo>},
    {"UnlinkTo(", Make<TagUnlinkTo>},
    {"UnlinkAll(", Make<TagUnlinkAll>},
    {"GetLinkList(", Make<TagGetLinkList>},
    {"MakeRing(", Make<TagMakeRing>},
    {"GetHookState(", Make<TagGetHookState>},
    {"TransferTo(", Make<TagTransferTo>},
    {"EnableLineSpeaker(", Make<TagEnableLineSpeaker>},
    {"OpenLine(", Make<TagOpenLine>},
    {"CloseLine(", Make<TagCloseLine>},
    {"SetFaxLocalId(", Make<TagSetFaxLocalId>},
    {"GetFaxResource(", Make<TagGetFaxResource>},
    {"SendFax(", Make<TagSendFax>},
    {"RecvFax(", Make<TagRecvFax>},
    {"SendFskMsg(", Make<TagSendFskMsg>},
    {"RecvFskMsg(", Make<TagRecvFskMsg>},
    {"GetSigRawData(", Make<TagGetSigRawData>},
    {"SetSigRawData(", Make<TagSetSigRawData>},
    {"SetSigPara(", Make<TagSetSigPara>},
    {"SetMaxTalkTime(", Make<TagSetMaxTalkTime>},
};

}  // namespace

// The classes and the table are local to this source file, so a new statement becomes available to
// scripts only through an entry in the table registered here.
void RegisterCallBuiltins() { RegisterBuiltins(kCallBuiltins); }

}  // namespace vz
