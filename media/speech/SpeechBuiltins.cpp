// Text-to-speech built-ins. Each line chooses its engine with SetTtsPara:
// type 1 the syllable engine (shared by all lines), type 0 the system
// engine (espeak-ng), any other type the call object's own operations.
//
// Ownership: a line's TTS settings and its TagMsTTS belong to its main
// script (kSlotSpeech) and die with it; the script's end also deletes the
// line's speech files. Built and run on the line's run thread.
#include "media/speech/SpeechBuiltins.h"

#include <cstdio>
#include <memory>

#include "engine/Host.h"
#include "engine/ScriptServices.h"
#include "engine/TagBuiltin.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "media/LineVoice.h"
#include "media/speech/CGetHypy.h"
#include "media/speech/SpeechText.h"
#include "media/speech/SpeechWave.h"
#include "media/speech/SystemSpeech.h"
#include "platform/LocalPath.h"

namespace vz {

namespace {

constexpr int kSystemEngine = 0;
constexpr int kSyllableEngine = 1;

struct TagTtsSettings final : TagScriptService {
  int32_t type = kSystemEngine;
  std::string param1;  // the syllable engine's library folder
  std::string param2;
  std::unique_ptr<TagMsTTS> voice;  // made on first use
};

TagTtsSettings& TtsSettings(TagTelBasic& main) {
  return ScriptService<TagTtsSettings>(main, kSlotSpeech);
}

// Into the line's log when there is a line.
void LineNote(TagNvCall* call, const std::string& text) {
  if (call) {
    call->LineNotice(text);
  } else {
    WriteLog(text);
  }
}

// SetTtsPara(type, parameter 1, parameter 2): type 1 loads the voice library
// from the folder parameter 1 (once per process): 0, or -1 when it cannot.
class TagSetTtsPara final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTtsSettings& settings = TtsSettings(MainScript());
    settings.type = IntArg(0);
    settings.param1 = TextFormArg(1);
    settings.param2 = TextFormArg(2);
    if (TagNvCall* call = Call()) call->speechKind = settings.type;
    return settings.type == kSyllableEngine ? SharedHypy().Load(settings.param1) : 0;
  }
};

// TxtSpeak(text, text-is-file, voice) and PcTxtSpeak. A virtual line speaks
// on the PC sound device either way. The syllable engine's speech goes
// through the line's speech file "%stts%d%s" (sound directory, line,
// extension), deleted once played; its result is the number of syllables.
class TagTxtSpeak : public TagBuiltin {
 public:
  TagTxtSpeak(const TagArgs& a, bool pc) : TagBuiltin(a), pc_(pc) {}
  explicit TagTxtSpeak(const TagArgs& a) : TagTxtSpeak(a, false) {}
  int32_t run() override {
    TagNvCall* call = Call();
    if (!call) return -1;
    TagTelBasic& main = MainScript();
    bool isFile = IntArg(1) != 0;
    bool pc = pc_ || call->lineType == kLineVirtual;
    if (TtsSettings(main).type == kSyllableEngine) return SpeakSyllables(*call, main, isFile, pc);
    std::string text = SpeechSystemText(TextFormArg(0), isFile);
    call->LineLog("TxtSpeak: " + text);
    return call->TxtSpeak(text, isFile, IntArg(2), pc);
  }

 private:
  int32_t SpeakSyllables(TagNvCall& call, TagTelBasic& main, bool isFile, bool pc) {
    std::string path = Format("%stts%d%s", CurrentSoundDir(main).c_str(), main.settings.lineNo, main.settings.play.voiceExt.c_str());
    int32_t count = SharedHypy().Synthesize(SpeechGbk(TextFormArg(0), isFile), path);
    if (count > 0) {
      if (pc) {
        call.PcPlay(path, false, true, false);
      } else {
        call.Play(path, main.settings.play.breakOnKey != 0, isFile);
      }
    }
    std::remove(LocalPath(path).c_str());
    return count;
  }

  bool pc_;
};

class TagPcTxtSpeak final : public TagTxtSpeak {
 public:
  explicit TagPcTxtSpeak(const TagArgs& a) : TagTxtSpeak(a, true) {}
};

// TxtSpeakToFile(text, file, format, language): into the sound directory +
// file. Type 0 formats: 1 A-law, 2 mu-law, 0 16-bit PCM, other 8-bit PCM;
// the language flag chooses Chinese. The result is the engine's.
class TagTxtSpeakToFile final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTelBasic& main = MainScript();
    TagTtsSettings& settings = TtsSettings(main);
    std::string path = CurrentSoundDir(main) + TextFormArg(1);
    if (settings.type == kSyllableEngine) return SharedHypy().Synthesize(SpeechGbk(TextFormArg(0), false), path);
    if (settings.type != kSystemEngine) return Call() ? Call()->TxtSpeakToFile() : -1;
    if (!settings.voice) settings.voice = std::make_unique<TagMsTTS>();
    int format = IntArg(2);
    int32_t result = settings.voice->SpeakToFile(SpeechUtf8(TextFormArg(0), false), path, IntArg(3) != 0, format);
    if (result != 0) LineNote(Call(), format == kSpeechALaw ? "MsTxt2Voc(A-Law) Err." : "MsTxt2Voc(PCM) Err.");
    return result;
  }
};

const TagBuiltinEntry kSpeechBuiltins[] = {
    {"SetTtsPara(", Make<TagSetTtsPara>},
    {"TxtSpeak(", Make<TagTxtSpeak>},
    {"PcTxtSpeak(", Make<TagPcTxtSpeak>},
    {"TxtSpeakToFile(", Make<TagTxtSpeakToFile>},
};

}  // namespace

void RegisterSpeechBuiltins() {
  RegisterBuiltins(kSpeechBuiltins);
  InstallSpeechEngine();
}

}  // namespace vz
