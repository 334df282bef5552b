// Writing synthesized speech (16-bit samples at 8000 Hz) into a wave file of
// one of the formats TxtSpeakToFile offers. Any thread may call it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// TxtSpeakToFile's format numbers; any other value gives 8-bit PCM.
enum SpeechFormat { kSpeechPcm16 = 0, kSpeechALaw = 1, kSpeechMuLaw = 2 };

// The wave file's bytes: header and samples in the format.
std::vector<uint8_t> SpeechWaveBytes(const std::vector<int16_t>& samples, int format);
// Writes them to the path (replaced): 0, or -1 when it cannot be written.
int WriteSpeechWave(const std::string& path, const std::vector<int16_t>& samples, int format);

}  // namespace vz
