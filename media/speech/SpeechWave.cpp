/*
 * Builds the whole wave file in memory, then writes it in one go. The sample count is known
 * beforehand, so the header gets its final data size at once and the samples are encoded behind it
 * one by one.
 */
#include "media/speech/SpeechWave.h"

#include <fstream>

#include "media/G711.h"
#include "media/VocFile.h"

namespace vz {

namespace {

// Offsets inside the fmt chunk of a header from WaveHeader.
constexpr size_t kBytesPerSecondField = 28;
constexpr size_t kBlockAlignField = 32;
constexpr size_t kBitsField = 34;

std::vector<uint8_t> HeaderFor(int format, uint32_t dataBytes) {
  if (format == kSpeechALaw) return WaveHeader(18, kWaveALaw, dataBytes);
  if (format == kSpeechMuLaw) return WaveHeader(18, kWaveMuLaw, dataBytes);
  std::vector<uint8_t> header = WaveHeader(16, kWavePcm, dataBytes);
  // The PCM header serves 16-bit samples as it is; with 8 bits a sample is one byte, so 8000
  // samples a second make 8000 bytes.
  if (format != kSpeechPcm16) {
    PutLe32(header.data() + kBytesPerSecondField, 8000);
    PutLe16(header.data() + kBlockAlignField, 1);
    PutLe16(header.data() + kBitsField, 8);
  }
  return header;
}

void AppendSample(std::vector<uint8_t>& out, int16_t s, int format) {
  switch (format) {
    case kSpeechALaw:
      out.push_back(EncodeALaw(s));
      break;
    case kSpeechMuLaw:
      out.push_back(EncodeMuLaw(s));
      break;
    case kSpeechPcm16:
      out.push_back(static_cast<uint8_t>(s & 0xFF));
      out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      break;
    default:  // 8-bit PCM is unsigned, silence at 128
      // The high byte moved up by 128: -32768 gives 0, 0 gives 128 and 32767 gives 255.
      out.push_back(static_cast<uint8_t>((s >> 8) + 128));
  }
}

}  // namespace

std::vector<uint8_t> SpeechWaveBytes(const std::vector<int16_t>& samples, int format) {
  uint32_t bytesPerSample = format == kSpeechPcm16 ? 2 : 1;
  std::vector<uint8_t> out = HeaderFor(format, static_cast<uint32_t>(samples.size()) * bytesPerSample);
  for (int16_t s : samples) AppendSample(out, s, format);
  return out;
}

int WriteSpeechWave(const std::string& path, const std::vector<int16_t>& samples, int format) {
  std::vector<uint8_t> bytes = SpeechWaveBytes(samples, format);
  std::ofstream out(LocalPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in its failed state, so this one test covers both.
  return out.flush() ? 0 : -1;
}

}  // namespace vz
