// Dialogic ADPCM (".VOX") decoding: 4 bits per sample, high nibble first.
// Pure functions; any thread may call them.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vz {

// Two 16-bit samples per input byte.
std::vector<int16_t> DecodeVox(std::span<const uint8_t> vox);

// Decodes a ".VOX" file into a 16-bit PCM wave file. 0, or -1 when the
// source cannot be read or the output cannot be written.
int DecodeVoxFile(const std::string& voxPath, const std::string& wavePath);

}  // namespace vz
