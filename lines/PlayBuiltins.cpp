// Playing and recording on the line: voice files (memory voices first, the
// collection file in play-to-file mode), loop plays and the PC sound device.
// Text to speech lives with the speech engines (media/speech).
#include <optional>

#include "engine/Host.h"
#include "lines/LineBuiltin.h"
#include "lines/LineMetrics.h"
#include "lines/TelephonyBuiltins.h"
#include "media/LineVoice.h"

namespace vz {

namespace {

// The card library takes names of at most 1023 characters.
constexpr size_t kMaxPlayName = 1023;

// In play-to-file mode a voice is appended to the line's collection file
// instead of played: 0, or -1 when a file cannot be opened; nothing when the
// mode is off.
std::optional<int32_t> CollectInsteadOfPlaying(TagTelBasic& main, const std::string& path) {
  if (!main.settings.playToFile) return std::nullopt;
  return AppendToNumberVoice(main, {path}, false) == 0 ? 0 : -1;
}

// Play(file)
class TagPlay final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    TagTelBasic& main = MainScript();
    std::string path = VoicePathArg(0);
    if (auto collected = CollectInsteadOfPlaying(main, path)) return *collected;
    bool breakOnKey = main.settings.play.breakOnKey != 0;
    if (auto voice = FindLineMemVoc(main, path)) {
      return call.PlayMemory(voice->bytes.data(), 0, static_cast<int32_t>(voice->bytes.size()), false, breakOnKey);
    }
    return call.Play(path.substr(0, kMaxPlayName), breakOnKey, false);
  }
};

class TagStartLoopPlay final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.StartPlay(VoicePathArg(0)); }
};

class TagReLoopPlay final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.ReLoopPlay(); }
};

class TagStop final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    call.Stop();
    return 0;
  }
};

// Record(file, seconds)
class TagRecord final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    int32_t result = call.Record(VoicePathArg(0), IntArg(1), MainScript().settings.play.breakOnKey != 0);
    if (result >= 0) CountRecordingWritten(call.lineType);
    return result;
  }
};

class TagStartRecord final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override { return call.StartRecord(VoicePathArg(0), IntArg(1)); }
};

// PcPlay(file, mode): 0 plays once and waits, a negative mode starts once,
// a positive mode starts looping; keys never break it.
class TagPcPlay final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    std::string path = VoicePathArg(0);
    if (auto collected = CollectInsteadOfPlaying(MainScript(), path)) return *collected;
    int32_t mode = IntArg(1);
    return call.PcPlay(path, mode > 0, mode == 0, false);
  }
};

// IsPcPlayEnd(var ended)
class TagIsPcPlayEnd final : public TagLineBuiltin {
 public:
  using TagLineBuiltin::TagLineBuiltin;
  int32_t RunOn(TagNvCall& call) override {
    int32_t ended = call.IsPcPlayEnd();
    Arg(0).SetInt(ended);
    return ended;
  }
};

const TagBuiltinEntry kPlayBuiltins[] = {
    {"Play(", Make<TagPlay>},
    {"StartLoopPlay(", Make<TagStartLoopPlay>},
    {"ReLoopPlay(", Make<TagReLoopPlay>},
    {"Stop(", Make<TagStop>},
    {"Record(", Make<TagRecord>},
    {"StartRecord(", Make<TagStartRecord>},
    {"PcPlay(", Make<TagPcPlay>},
    {"IsPcPlayEnd(", Make<TagIsPcPlayEnd>},
};

}  // namespace

void RegisterPlayBuiltins() { RegisterBuiltins(kPlayBuiltins); }

}  // namespace vz
