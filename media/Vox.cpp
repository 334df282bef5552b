/*
 * Turns 4-bit ADPCM data into 16-bit samples and wraps them in a wave file. DecodeVoxFile reads
 * the source whole, DecodeVox feeds both nibbles of each byte to one VoxDecoder, and the samples
 * go out behind a PCM header in a single write.
 */
#include "media/Vox.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "media/VocFile.h"

namespace vz {

namespace {

// The 49 step sizes of the Dialogic ADPCM method.
constexpr std::array<int, 49> kStep = {16,  17,  19,  21,  23,  25,  28,  31,  34,   37,   41,   45,   50,
                                       55,  60,  66,  73,  80,  88,  97,  107, 118,  130,  143,  157,  173,
                                       190, 209, 230, 253, 279, 307, 337, 371, 408,  449,  494,  544,  598,
                                       658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Step index change for the nibble's low three bits.
constexpr std::array<int, 8> kIndexMove = {-1, -1, -1, -1, 2, 4, 6, 8};

// Carries the running sample and step index from nibble to nibble, so one decoder must see a whole
// stream in order.
class VoxDecoder {
 public:
  // Each nibble's difference is added to the previous sample.
  int16_t Next(int nibble) {
    int step = kStep[index_];
    // From the start state, nibble 7 uses step 73 and gives 9 + 73 + 36 + 18 = 136; the index then
    // moves from 16 to 24, step 157.
    int diff = step / 8;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step / 2;
    if (nibble & 1) diff += step / 4;
    if (nibble & 8) diff = -diff;
    sample_ = std::clamp(sample_ + diff, -32768, 32767);
    // The clamp keeps the index inside the 49 entries of kStep.
    index_ = std::clamp(index_ + kIndexMove[nibble & 7], 0, 48);
    return static_cast<int16_t>(sample_);
  }

 private:
  int index_ = 16;
  int sample_ = 0;
};

}  // namespace

std::vector<int16_t> DecodeVox(std::span<const uint8_t> vox) {
  VoxDecoder decoder;
  std::vector<int16_t> samples;
  samples.reserve(vox.size() * 2);
  for (uint8_t b : vox) {
    samples.push_back(decoder.Next(b >> 4));
    samples.push_back(decoder.Next(b & 0x0F));
  }
  return samples;
}

int DecodeVoxFile(const std::string& voxPath, const std::string& wavePath) {
  auto vox = ReadWholeFile(voxPath);
  if (!vox) return -1;
  std::vector<int16_t> samples = DecodeVox(*vox);
  // An empty source gives a header with no samples, which is not an error.
  std::vector<uint8_t> bytes = WaveHeader(18, kWavePcm, static_cast<uint32_t>(samples.size() * 2));
  size_t at = bytes.size();
  bytes.resize(at + samples.size() * 2);
  for (int16_t s : samples) {
    PutLe16(&bytes[at], static_cast<uint16_t>(s));
    at += 2;
  }
  std::ofstream out(LocalPath(wavePath), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : -1;
}

}  // namespace vz
