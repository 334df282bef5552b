// PlayNumber and PcPlayNumber: speak a number by playing its word files,
// from memory voices on card lines, else through the line's number voice
// file.
#include <cstring>
#include <filesystem>

#include "engine/Host.h"
#include "engine/TagBuiltin.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "media/LineVoice.h"
#include "media/MediaBuiltins.h"
#include "media/NumberReading.h"
#include "platform/LocalPath.h"

namespace vz {

namespace {

// A memory voice after the first is joined without its header part.
constexpr size_t kJoinedHeaderBytes = 90;
// The language index that reads numbers in English.
constexpr int kEnglishIndex = 2;

// PlayNumber(text, type) and PcPlayNumber(text, type). The PC form plays on
// the PC sound device and never from memory voices.
class TagPlayNumber final : public TagBuiltin {
 public:
  TagPlayNumber(const TagArgs& a, bool pc) : TagBuiltin(a), pc_(pc) {}

  int32_t run() override {
    TagNvCall* call = Call();
    if (!call) return -1;
    TagTelBasic& main = MainScript();
    std::string text = IsText(0) ? TextArg(0) : TextFormArg(0);
    std::vector<std::string> words;
    bool english = main.settings.play.soundDirIndex == kEnglishIndex;
    if (!NumberWords(text, IntArg(1), english, &words) || words.empty()) {
      WriteLog(Format("TagPlayNumber('%s'): fCount=%d", text.c_str(), static_cast<int>(words.size())));
      return -1;
    }
    std::vector<std::string> paths;
    for (const std::string& w : words) paths.push_back(CurrentSoundDir(main) + w + main.settings.play.voiceExt);
    if (!main.settings.playToFile && !pc_ && FindLineMemVoc(main, paths[0])) return PlayFromMemory(*call, main, text, paths);
    return PlayThroughFile(*call, main, text, paths);
  }

 private:
  // One buffer of the words found in memory: the first whole, later ones
  // without their header part. -3 when they hold no bytes.
  int32_t PlayFromMemory(TagNvCall& call, TagTelBasic& main, const std::string& text,
                         const std::vector<std::string>& paths) {
    std::vector<std::shared_ptr<const MemStruct>> voices;
    size_t total = 0;
    for (const std::string& p : paths) {
      if (auto v = FindLineMemVoc(main, p)) {
        total += v->bytes.size();
        voices.push_back(std::move(v));
      }
    }
    if (total == 0) {
      WriteLog(Format("TagPlayNumber('%s'): size=0", text.c_str()));
      return -3;
    }
    std::vector<uint8_t> buffer;
    buffer.reserve(total);
    for (size_t i = 0; i < voices.size(); ++i) {
      const std::vector<uint8_t>& b = voices[i]->bytes;
      size_t skip = i == 0 ? 0 : std::min(kJoinedHeaderBytes, b.size());
      buffer.insert(buffer.end(), b.begin() + static_cast<std::ptrdiff_t>(skip), b.end());
    }
    call.PlayMemory(buffer.data(), 0, static_cast<int32_t>(buffer.size()), false, main.settings.play.breakOnKey != 0);
    return 0;
  }

  // The words appended to the number voice file; outside play-to-file mode
  // the file is played and deleted.
  int32_t PlayThroughFile(TagNvCall& call, TagTelBasic& main, const std::string& text,
                          const std::vector<std::string>& paths) {
    if (AppendToNumberVoice(main, paths, !main.settings.playToFile) == -1) {
      WriteLog(Format("TagPlayNumber('%s'): Open File error: %s", text.c_str(), NumberVoicePath(main).c_str()));
      return -2;
    }
    if (main.settings.playToFile) return 0;
    std::string file = NumberVoicePath(main);
    call.Play(file, main.settings.play.breakOnKey != 0, pc_);
    std::error_code ignored;
    std::filesystem::remove(LocalPath(file), ignored);
    return 0;
  }

  bool pc_;
};

// PlayNumber( on a virtual line builds the PC form.
std::unique_ptr<TagOper> MakePlayNumber(const TagArgs& a) {
  TagNvCall* call = a.script ? a.script->MainScript()->settings.call : nullptr;
  return std::make_unique<TagPlayNumber>(a, call && call->lineType == kLineVirtual);
}

std::unique_ptr<TagOper> MakePcPlayNumber(const TagArgs& a) { return std::make_unique<TagPlayNumber>(a, true); }

const TagBuiltinEntry kNumberBuiltins[] = {
    {"PlayNumber(", MakePlayNumber},
    {"PcPlayNumber(", MakePcPlayNumber},
};

}  // namespace

void RegisterNumberBuiltins() { RegisterBuiltins(kNumberBuiltins); }

}  // namespace vz
