// Line settings (category 1): sound directories and extension, keys and
// breaks, play-to-file mode, caller numbers and other per-call values.
#include "engine/Host.h"
#include "lines/LineBuiltin.h"
#include "lines/TelephonyBuiltins.h"
#include "media/LineVoice.h"

namespace vz {

namespace {

// SelectLan(index): 0 to 2, else -1 and the directory stays.
class TagSelectLan final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    int32_t index = IntArg(0);
    if (index < 0 || index > 2) return -1;
    // The range check above matches the three directories that SetSndDir stores, so an index saved
    // here has an entry.
    MainScript().settings.play.soundDirIndex = index;
    return index;
  }
};

// A sound directory ends with its separator so that names append to it.
std::string AsSoundDir(const std::string& dir) {
  // The empty case comes first because back() needs at least one character, and because adding a
  // separator to an empty name would turn it into the root directory. "voice" becomes "voice/",
  // while "voice/" and "voice\" stay as they are.
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + '/';
}

// Replaces all three directories at once, so a script that wants to change one must pass the other
// two again. The index chosen with SelectLan is untouched and now picks from the new set.
class TagSetSndDir final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    for (int i = 0; i < 3; ++i) MainScript().settings.play.soundDirs[i] = AsSoundDir(TextArg(i));
    return 0;
  }
};

// GetCurSndDir(var dir, var index)
class TagGetCurSndDir final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // Both results go into the caller's variables. The script can hand the index to SelectLan later
  // to return to this choice.
  int32_t RunOn(TagNvCall&) override {
    Arg(0).SetText(CurrentSoundDir(MainScript()));
    Arg(1).SetInt(MainScript().settings.play.soundDirIndex);
    return 0;
  }
};

class TagSetSndExt final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    // The extension is stored exactly as given; no dot is added or removed.
    MainScript().settings.play.voiceExt = TextArg(0);
    return 0;
  }
};

// SetPlayToFile(flag): switching it on starts an empty collection file.
class TagSetPlayToFile final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    TagTelBasic& main = MainScript();
    // The flag is taken back if the empty file cannot be started, so after -1 the mode is off and
    // voices go to the line again. Play and PcPlay look at this flag before they play anything.
    // Switching the mode off makes no file call, so what was collected stays.
    main.settings.playToFile = IntArg(0) != 0;
    if (main.settings.playToFile && AppendToNumberVoice(main, {}, true) != 0) {
      main.settings.playToFile = false;
      return -1;
    }
    return 0;
  }
};

class TagSetBreak final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // Any non-zero argument becomes 1. The flag is kept in two places: Play and Record read the
    // script setting, while the call object is told separately, so both must change together.
    uint8_t flag = IntArg(0) != 0 ? 1 : 0;
    MainScript().settings.play.breakOnKey = flag;
    call.SetBreak(flag);
    return 0;
  }
};

class TagSetEndKey final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    const std::string& text = TextArg(0);
    // Only the first character counts: "*1" sets '*'. An empty text stores '\0', which PcGetKeys
    // takes as having no end key, so its input then ends by count or time-out.
    MainScript().settings.play.endKey = text.empty() ? '\0' : text[0];
    return 0;
  }
};

class TagSetKeyTime final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.SetKeyTime(IntArg(0));
    return 0;
  }
};

// SetTimeoutVoc(file): a non-text argument clears the timeout voice (-1).
class TagSetTimeoutVoc final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall&) override {
    std::string& voice = MainScript().settings.play.timeoutVoice;
    // An empty text also leaves the voice empty but still returns 0; the argument's kind alone
    // decides between 0 and -1.
    voice = IsText(0) ? TextArg(0) : std::string();
    return IsText(0) ? 0 : -1;
  }
};

class TagSetNobkringAns final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // Any non-zero number switches it on, as the call object is given just 0 or 1.
    call.SetNobkringAns(IntArg(0) != 0 ? 1 : 0);
    return 0;
  }
};

class TagSetVolume final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.SetVolume(IntArg(0), IntArg(1));
    return 0;
  }
};

// The three tone-detection settings share one shape: three numbers.
template <void (TagNvCall::*Op)(int32_t, int32_t, int32_t)>
class TagThreeNumberSetting final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The method to call is a template argument, so each alias below is a class of its own, bound to
  // one TagNvCall method at compile time, and can have its own row in the table.
  int32_t RunOn(TagNvCall& call) override {
    (call.*Op)(IntArg(0), IntArg(1), IntArg(2));
    return 0;
  }
};
using TagSetBusyPara = TagThreeNumberSetting<&TagNvCall::SetBusyPara>;
using TagSetRingbackPara = TagThreeNumberSetting<&TagNvCall::SetRingbackPara>;
using TagSetSignalFreqPara = TagThreeNumberSetting<&TagNvCall::SetSignalFreqPara>;

// SetDispKeys(mode): 0 hides the keys in the status row, 1 shows them, 2 masks them.
class TagSetDispKeys final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The assignment's value is also the result, so the script gets back the mode it passed, even
  // one outside 0 to 2.
  int32_t RunOn(TagNvCall&) override { return MainScript().settings.keyDisplayMode = IntArg(0); }
};

class TagSetCallerId final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // The text form is used here, so the argument need not be a text variable.
    call.SetCallerId(TextFormArg(0));
    return 0;
  }
};

class TagSetFirstCalleeId final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.SetFirstCalleeId(TextFormArg(0), IntArg(1));
    return 0;
  }
};

class TagSetSubAddr final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.SetSubAddr(TextFormArg(0), TextFormArg(1));
    return 0;
  }
};

class TagSetCharge final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // The call object's own result goes back to the script, where most settings here return a fixed
  // 0.
  int32_t RunOn(TagNvCall& call) override { return call.SetCharge(IntArg(0) != 0 ? 1 : 0); }
};

class TagSetHangupCause final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  // Only stores the cause and returns it; nothing is hung up at this point.
  int32_t RunOn(TagNvCall& call) override { return call.hangupCause = IntArg(0); }
};

class TagSetCallType final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.callType = IntArg(0); }
};

class TagSetRecPos final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    // Stores the position for the call object and returns 0, not the position, unlike the two
    // settings above.
    call.recordPosition = IntArg(0);
    return 0;
  }
};

// Ties each script name, opening bracket included, to the function that makes its built-in. The
// classes are local to this file, so one without a row here cannot be reached by a script.
const TagBuiltinEntry kLineSettingBuiltins[] = {
    {"SelectLan(", Make<TagSelectLan>},
    {"SetSndDir(", Make<TagSetSndDir>},
    {"GetCurSndDir(", Make<TagGetCurSndDir>},
    {"SetSndExt(", Make<TagSetSndExt>},
    {"SetPlayToFile(", Make<TagSetPlayToFile>},
    {"SetBreak(", Make<TagSetBreak>},
    {"SetEndKey(", Make<TagSetEndKey>},
    {"SetKeyTime(", Make<TagSetKeyTime>},
    {"SetTimeoutVoc(", Make<TagSetTimeoutVoc>},
    {"SetNobkringAns(", Make<TagSetNobkringAns>},
    {"SetVolume(", Make<TagSetVolume>},
    {"SetBusyPara(", Make<TagSetBusyPara>},
    {"SetRingbackPara(", Make<TagSetRingbackPara>},
    {"SetSignalFreqPara(", Make<TagSetSignalFreqPara>},
    {"SetDispKeys(", Make<TagSetDispKeys>},
    {"SetCallerId(", Make<TagSetCallerId>},
    {"SetFirstCalleeId(", Make<TagSetFirstCalleeId>},
    {"SetSubAddr(", Make<TagSetSubAddr>},
    {"SetCharge(", Make<TagSetCharge>},
    {"SetHangupCause(", Make<TagSetHangupCause>},
    {"SetCallType(", Make<TagSetCallType>},
    {"SetRecPos(", Make<TagSetRecPos>},
};

}  // namespace

void RegisterLineSettingBuiltins() { RegisterBuiltins(kLineSettingBuiltins); }

// The single entry point for the telephony group: it registers the six tables one after another. A
// new group of built-ins needs its own call here.
void RegisterTelephonyBuiltins() {
  RegisterLineSettingBuiltins();
  RegisterCallBuiltins();
  RegisterPlayBuiltins();
  RegisterSipImBuiltins();
  RegisterConferenceBuiltins();
  RegisterPcKeysBuiltins();
}

}  // namespace vz
