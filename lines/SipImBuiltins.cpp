// SIP and instant-message built-ins: each hands its argument variables to
// the call-object operation of the same name, which writes its outputs into
// them. The SetOnSip... built-ins also remember their script function for
// the line types that call it back.
#include <mutex>

#include "engine/ScriptLimits.h"
#include "engine/ScriptServices.h"
#include "lines/LineBuiltin.h"
#include "lines/SipCallbacks.h"
#include "lines/TelephonyBuiltins.h"

namespace vz {

namespace {

struct TagSipCallbackSlot {
  TagVar* function = nullptr;
  TagTelBasic* script = nullptr;
};

// Recursive: a callback may itself set a callback.
std::recursive_mutex g_sipLock;
TagSipCallbackSlot g_sipSlots[3];  // guarded by g_sipLock

// Lives in the main script; clears the script's slots when it ends.
class TagSipCallbackOwner final : public TagScriptService {
 public:
  explicit TagSipCallbackOwner(TagTelBasic* script) : script_(script) {}
  ~TagSipCallbackOwner() override {
    std::lock_guard guard(g_sipLock);
    for (TagSipCallbackSlot& slot : g_sipSlots) {
      if (slot.script == script_) slot = {};
    }
  }

 private:
  TagTelBasic* script_;
};

}  // namespace

void RememberSipCallback(TagSipCallback which, TagVar* function, TagTelBasic& main) {
  EnsureService(main, kSlotSipCallbacks, [&main] { return std::make_unique<TagSipCallbackOwner>(&main); });
  std::lock_guard guard(g_sipLock);
  g_sipSlots[static_cast<int>(which)] = {function, &main};
}

namespace {

// What a call leaves in a function's variable: a dictionary it holds would
// stay alive with the function after the callback, so it is let go once its
// value has been read.
void LetGoOfDictionary(TagVar& v) {
  if (v.type() == kMap) v.SetInt(0);
}

}  // namespace

int32_t RunSipCallback(TagSipCallback which, const std::string& text, std::string* out1, std::string* out2) {
  // Held while the function runs: its variables are shared by every caller,
  // so callbacks from different threads take turns.
  std::lock_guard guard(g_sipLock);
  const TagSipCallbackSlot& slot = g_sipSlots[static_cast<int>(which)];
  if (!slot.function) return -100;
  TagTelBasic* f = slot.function->type() == kFunc ? slot.function->function() : nullptr;
  if (!f) return -101;
  TagVar* const* params = f->ParamVars();
  const size_t count = f->ParamCount();
  if (count < 3) return -102;
  // A callback is one more level of nested running on the calling thread,
  // bounded as a line's own calls are. The calling thread has no run loop
  // to report a refusal, so it is taken here and becomes the result.
  TagNesting nesting;
  if (!nesting.entered()) {
    TakeLimitFault();
    return -103;
  }
  params[0]->SetText(text);
  f->RunFunction();
  *out1 = params[1]->ToText();
  *out2 = params[2]->ToText();
  int32_t result = f->RetVal()->ToInt();
  for (size_t i = 0; i < count; ++i) LetGoOfDictionary(*params[i]);
  LetGoOfDictionary(*f->RetVal());
  return result;
}

namespace {

// A built-in that hands its argument variables to one call-object operation.
template <int32_t (TagNvCall::*Op)(TagVarList&)>
class TagPassThrough : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    TagVarList args = ArgList();
    return (call.*Op)(args);
  }
};

// A value built-in of the same shape: the field's value goes into the result
// variable, handed to the operation as the last entry (empty until set).
template <int32_t (TagNvCall::*Op)(TagVarList&)>
class TagPassThroughValue : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    TagVarList args = ArgList();
    TagVar& value = ResultVar();
    value.SetText("");
    args.push_back(&value);
    return (call.*Op)(args);
  }
};

#define VZ_PASS_THROUGH(Name) \
  class Tag##Name final : public TagPassThrough<&TagNvCall::Name> { using TagPassThrough::TagPassThrough; };
VZ_PASS_THROUGH(SipGetDestAddr)
VZ_PASS_THROUGH(SipGetAccAddr)
VZ_PASS_THROUGH(SipSetDialRoute)
VZ_PASS_THROUGH(SipSetRtpAddr)
VZ_PASS_THROUGH(SipGetRtpCount)
VZ_PASS_THROUGH(SipGetAccStat)
VZ_PASS_THROUGH(SipProxyRecv)
VZ_PASS_THROUGH(SipProxyAddField)
VZ_PASS_THROUGH(SipProxyRemoveField)
VZ_PASS_THROUGH(SipProxySend)
VZ_PASS_THROUGH(SipProxySendEx)
VZ_PASS_THROUGH(SipProxyDirAns)
VZ_PASS_THROUGH(SipProxySendKeepAlives)
VZ_PASS_THROUGH(SipUnregisterSpecUser)
VZ_PASS_THROUGH(ImTest)
VZ_PASS_THROUGH(ImRead)
VZ_PASS_THROUGH(ImRecv)
VZ_PASS_THROUGH(ImMakeAns)
VZ_PASS_THROUGH(ImMsgFree)
VZ_PASS_THROUGH(ImMakeReq)
VZ_PASS_THROUGH(ImFileSend)
VZ_PASS_THROUGH(ImFileRecv)
VZ_PASS_THROUGH(ImFileCheck)
VZ_PASS_THROUGH(ImFileEnd)
VZ_PASS_THROUGH(ImFileProcAnswer)
#undef VZ_PASS_THROUGH

class TagSipProxyGetField final : public TagPassThroughValue<&TagNvCall::SipProxyGetField> {
  using TagPassThroughValue::TagPassThroughValue;
};
class TagImMsgGetField final : public TagPassThroughValue<&TagNvCall::ImMsgGetField> {
  using TagPassThroughValue::TagPassThroughValue;
};

// ImSend(text, ...): texts of 100 characters or more are refused at once.
class TagImSend final : public TagPassThrough<&TagNvCall::ImSend> {
 public:
  using TagPassThrough::TagPassThrough;
  int32_t RunOn(TagNvCall& call) override {
    if (TextFormArg(0).size() >= 100) return -100;
    return TagPassThrough::RunOn(call);
  }
};

// SipGetPeerMsg(var a, var b)
class TagSipGetPeerMsg final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string a, b;
    int32_t result = call.SipGetPeerMsg(&a, &b);
    Arg(0).SetText(a);
    Arg(1).SetText(b);
    return result;
  }
};

// SetOnSip...(function): remembered process-wide, then the operation.
template <TagSipCallback Which, int32_t (TagNvCall::*Op)(TagVarList&)>
class TagSetOnSip : public TagPassThrough<Op> {
 public:
  using TagPassThrough<Op>::TagPassThrough;
  int32_t RunOn(TagNvCall& call) override {
    RememberSipCallback(Which, &this->Arg(0), this->MainScript());
    return TagPassThrough<Op>::RunOn(call);
  }
};
class TagSetOnSipGetAccPwd final : public TagSetOnSip<TagSipCallback::kGetAccPwd, &TagNvCall::SetOnSipGetAccPwd> {
  using TagSetOnSip::TagSetOnSip;
};
class TagSetOnSipGetAccPwdIp final
    : public TagSetOnSip<TagSipCallback::kGetAccPwdIp, &TagNvCall::SetOnSipGetAccPwdIp> {
  using TagSetOnSip::TagSetOnSip;
};
class TagSetOnSipRegisterNotify final
    : public TagSetOnSip<TagSipCallback::kRegisterNotify, &TagNvCall::SetOnSipRegisterNotify> {
  using TagSetOnSip::TagSetOnSip;
};

#define VZ_ENTRY(Name) {#Name "(", Make<Tag##Name>},
const TagBuiltinEntry kSipImBuiltins[] = {
    VZ_ENTRY(SipGetDestAddr) VZ_ENTRY(SipGetAccAddr) VZ_ENTRY(SipGetPeerMsg) VZ_ENTRY(SipSetDialRoute)
    VZ_ENTRY(SipSetRtpAddr) VZ_ENTRY(SipGetRtpCount) VZ_ENTRY(SipGetAccStat) VZ_ENTRY(SipProxyRecv)
    VZ_ENTRY(SipProxyGetField) VZ_ENTRY(SipProxyAddField) VZ_ENTRY(SipProxyRemoveField) VZ_ENTRY(SipProxySend)
    VZ_ENTRY(SipProxySendEx) VZ_ENTRY(SipProxyDirAns) VZ_ENTRY(SipProxySendKeepAlives)
    VZ_ENTRY(SipUnregisterSpecUser) VZ_ENTRY(SetOnSipGetAccPwd) VZ_ENTRY(SetOnSipGetAccPwdIp)
    VZ_ENTRY(SetOnSipRegisterNotify) VZ_ENTRY(ImSend) VZ_ENTRY(ImTest) VZ_ENTRY(ImRead) VZ_ENTRY(ImRecv)
    VZ_ENTRY(ImMsgGetField) VZ_ENTRY(ImMakeAns) VZ_ENTRY(ImMsgFree) VZ_ENTRY(ImMakeReq) VZ_ENTRY(ImFileSend)
    VZ_ENTRY(ImFileRecv) VZ_ENTRY(ImFileCheck) VZ_ENTRY(ImFileEnd) VZ_ENTRY(ImFileProcAnswer)
};
#undef VZ_ENTRY

}  // namespace

void RegisterSipImBuiltins() { RegisterBuiltins(kSipImBuiltins); }

}  // namespace vz
