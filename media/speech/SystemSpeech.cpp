#include "media/speech/SystemSpeech.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/Host.h"
#include "media/VocFile.h"
#include "media/speech/Espeak.h"
#include "media/speech/SpeechText.h"
#include "media/speech/SpeechWave.h"

namespace vz {

namespace {

int32_t StartLogged() {
  int32_t result = StartEspeak();
  if (result != 0)
    WriteLog(Format("MS TTS : Could not create a TTS voice on the local machine, hr=0x%x", static_cast<unsigned>(result)));
  return result;
}

// A file of our own for the player, which reads it whole when it opens.
std::string TemporaryWave() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vuzir-ttsXXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) return {};
  close(fd);
  return pattern;
}

// A file read for speaking: its text in the system code page.
std::optional<std::string> FileText(const std::string& name) {
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(LocalPath(name));
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// An empty text still gives a few samples of near silence.
bool IsSilent(const std::vector<int16_t>& samples) {
  constexpr int kQuiet = 64;
  return std::all_of(samples.begin(), samples.end(), [](int16_t s) { return std::abs(s) < kQuiet; });
}

bool HasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
}

}  // namespace

TagMsTTS::TagMsTTS() : created_(StartLogged()) {}

int32_t TagMsTTS::SpeakToFile(std::string_view utf8, const std::string& path, bool chinese, int format) {
  if (created_ != 0) return created_;
  std::vector<int16_t> samples;
  int32_t result = EspeakToSamples(utf8, chinese, samples);
  if (result != 0) return result;
  if (WriteSpeechWave(path, samples, format) != 0) {
    WriteLog(Format("MS TTS: BindToFile(%s), hr=%d", path.c_str(), -errno));
    WriteLog(Format("MS TTS: cpWavStream=NULL, ret=%d", -1));
    return -1;
  }
  return 0;
}

TagTTS::TagTTS() : result_(StartLogged()) {}

int32_t TagTTS::Speak(const std::string& text, bool isFile, int32_t voice) {
  if (result_ != 0) return result_;
  if (!isFile) return result_ = Play(SpeechUtf8(text, false), voice != 0);
  std::optional<std::string> content = FileText(text);
  if (!content) {
    WriteLog(Format("Open '%s' Error.", text.c_str()));
    return result_ = -1;
  }
  // A file says nothing of its language: hanzi in it make it Chinese.
  return result_ = Play(SpeechUtf8(*content, false), HasNonAscii(*content));
}

int32_t TagTTS::Play(std::string_view utf8, bool chinese) {
  std::vector<int16_t> samples;
  if (int32_t result = EspeakToSamples(utf8, chinese, samples); result != 0) return result;
  if (IsSilent(samples)) return 0;  // nothing to say: finished at once
  std::string wave = TemporaryWave();
  if (wave.empty() || WriteSpeechWave(wave, samples, kSpeechPcm16) != 0) return -1;
  int opened = player_.Open(wave, 100, 0);
  std::filesystem::remove(wave);
  return opened;
}

bool TagTTS::IsSpeaking() { return result_ == 0 && !player_.Finished(); }

namespace {
std::unique_ptr<TagSpeechEngine> MakeTagTTS() { return std::make_unique<TagTTS>(); }
}  // namespace

void InstallSpeechEngine() { SetSpeechFactory(MakeTagTTS); }

}  // namespace vz
