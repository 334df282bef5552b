#include "media/speech/Espeak.h"

#include <espeak-ng/espeak_ng.h>
#include <soxr.h>

#include <mutex>
#include <string>

#include "engine/Host.h"

namespace vz {

namespace {

// espeak-ng reads hanzi and tone-numbered pinyin with its pinyin voice; its
// plain Mandarin voice reads pinyin as English.
constexpr const char* kChineseVoice = "cmn-latn-pinyin";
constexpr const char* kEnglishVoice = "en";
constexpr double kLineRate = 8000;

std::mutex g_lock;
bool g_started = false;  // guarded by g_lock
int g_engineRate = 0;    // guarded by g_lock

int32_t AsResult(espeak_ng_STATUS status) { return static_cast<int32_t>(status | 0x80000000u); }

// Collects the engine's output of one synthesis.
int CollectSamples(short* samples, int count, espeak_EVENT* events) {
  if (samples && count > 0) {
    auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
    out->insert(out->end(), samples, samples + count);
  }
  return 0;
}

// Under g_lock. Both voices are tried, so that a missing voice shows at start.
int32_t StartLocked() {
  if (g_started) return 0;
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  espeak_ng_ClearErrorContext(&context);
  if (status == ENS_OK) status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  if (status == ENS_OK) status = espeak_ng_SetVoiceByName(kEnglishVoice);
  if (status == ENS_OK) status = espeak_ng_SetVoiceByName(kChineseVoice);
  if (status != ENS_OK) {
    char message[256];
    espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
    WriteLog(Format("espeak-ng: %s", message));
    return AsResult(status);
  }
  espeak_SetSynthCallback(CollectSamples);
  g_engineRate = espeak_ng_GetSampleRate();
  g_started = true;
  return 0;
}

// Resamples the engine's output to the line rate; empty when soxr fails.
std::vector<int16_t> ToLineRate(const std::vector<int16_t>& in, int rate) {
  std::vector<int16_t> out(static_cast<size_t>(static_cast<double>(in.size()) * kLineRate / rate) + 16);
  size_t done = 0;
  soxr_io_spec_t spec = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  soxr_error_t error = soxr_oneshot(rate, kLineRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                                    &spec, nullptr, nullptr);
  if (error) {
    WriteLog(Format("soxr: %s", error));
    return {};
  }
  out.resize(done);
  return out;
}

}  // namespace

int32_t StartEspeak() {
  std::lock_guard lock(g_lock);
  return StartLocked();
}

int32_t EspeakToSamples(std::string_view utf8, bool chinese, std::vector<int16_t>& out) {
  std::vector<int16_t> raw;
  int rate = 0;
  {
    std::lock_guard lock(g_lock);
    if (int32_t started = StartLocked(); started != 0) return started;
    espeak_ng_STATUS status = espeak_ng_SetVoiceByName(chinese ? kChineseVoice : kEnglishVoice);
    if (status != ENS_OK) return AsResult(status);
    std::string text(utf8);  // espeak-ng reads up to a terminating zero
    status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &raw);
    if (status != ENS_OK) return AsResult(status);
    rate = g_engineRate;
  }
  if (raw.empty()) return 0;
  std::vector<int16_t> line = ToLineRate(raw, rate);
  if (line.empty()) return -1;
  out.insert(out.end(), line.begin(), line.end());
  return 0;
}

}  // namespace vz
