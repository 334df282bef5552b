// The system speech engine (TTS type 0) behind the built-ins: TagMsTTS
// speaks into files for one script instance; TagTTS speaks one utterance on
// the PC sound device for the call object's TxtSpeak. Both run on the line's
// run thread; espeak-ng itself is shared under its own lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/TagNvCall.h"
#include "media/TagWavePlay.h"

namespace vz {

class TagMsTTS {
 public:
  // Starts the engine; a failure is logged and kept as the creation result.
  TagMsTTS();
  // 0 when the voice exists.
  int32_t CreateResult() const { return created_; }
  // Speaks UTF-8 text, Chinese or English, into a wave file of the format
  // (SpeechFormat). 0; the creation result when the engine did not start;
  // -1 when the file cannot be written; else the engine's failure.
  int32_t SpeakToFile(std::string_view utf8, const std::string& path, bool chinese, int format);

 private:
  int32_t created_;
};

class TagTTS final : public TagSpeechEngine {
 public:
  TagTTS();
  // Speaks the text (language flag in `voice`: set for Chinese), or the
  // content of the file named by the text, asynchronously. 0 when speaking
  // started; the first failure is kept and returned by every later call.
  int32_t Speak(const std::string& text, bool isFile, int32_t voice) override;
  // False once the engine failed or the speech has been played.
  bool IsSpeaking() override;
  void SignalOnFinish(TagWakeEvent* event) override { player_.SignalOnFinish(event); }

 private:
  int32_t Play(std::string_view utf8, bool chinese);

  int32_t result_;
  TagWavePlay player_;
};

// Makes TagTTS the engine of every call object's TxtSpeak.
void InstallSpeechEngine();

}  // namespace vz
