// libFuzzer target: the wave reader on arbitrary bytes must either refuse
// them or return sound data that lies inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/VocFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> sound;
  int format = -1;
  size_t n = vz::ReadWave(std::span<const uint8_t>(data, size), 4096, sound, format);
  if (n != sound.size() || n > size || format < 0 || format > 2) std::abort();
  if (auto wave = vz::LocateWaveData(std::span<const uint8_t>(data, size))) {
    if (wave->offset + wave->size > size) std::abort();
  }
  return 0;
}
