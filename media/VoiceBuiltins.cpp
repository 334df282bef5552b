// Voice file built-ins: memory voices (the line's own store or the shared
// one), silence trimming and mixing.
#include "engine/TagBuiltin.h"
#include "engine/TagTelBasic.h"
#include "media/LineVoice.h"
#include "media/MediaBuiltins.h"
#include "media/VocEdit.h"

namespace vz {

namespace {

// The store a global flag chooses: the shared one, or the line's own.
TagMemVocs& ChosenStore(TagTelBasic& main, bool global) {
  return global ? ProcessMemVocs() : *LineMemVocs(main, true);
}

// LoadVocFile(file, global): the byte count; -1 when the name is not a
// text; -2 when already loaded there, unreadable or empty.
class TagLoadVocFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    TagTelBasic& main = MainScript();
    return ChosenStore(main, IntArg(1) != 0).Load(ScriptVoicePath(main, TextArg(0)));
  }
};

// UnloadVocFile(file, global): a name beginning with "*" empties the store.
class TagUnloadVocFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    if (!IsText(0)) return -1;
    TagTelBasic& main = MainScript();
    const std::string& name = TextArg(0);
    ChosenStore(main, IntArg(1) != 0).Unload(name.starts_with('*') ? name : ScriptVoicePath(main, name));
    return 0;
  }
};

class TagTrimVocFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override { return TrimVocFile(ScriptVoicePath(MainScript(), TextFormArg(0))); }
};

// MixVocFile(file1, gain1, offset ms, file2, gain2, output): always 1.
class TagMixVocFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTelBasic& main = MainScript();
    return MixVocFile(ScriptVoicePath(main, TextFormArg(0)), FloatArg(1), IntArg(2),
                      ScriptVoicePath(main, TextFormArg(3)), FloatArg(4), ScriptVoicePath(main, TextFormArg(5)));
  }
};

const TagBuiltinEntry kVoiceBuiltins[] = {
    {"LoadVocFile(", Make<TagLoadVocFile>},
    {"UnloadVocFile(", Make<TagUnloadVocFile>},
    {"TrimVocFile(", Make<TagTrimVocFile>},
    {"MixVocFile(", Make<TagMixVocFile>},
};

}  // namespace

void RegisterVoiceBuiltins() { RegisterBuiltins(kVoiceBuiltins); }

}  // namespace vz
