// libFuzzer target: VOX decoding on arbitrary bytes gives two samples per
// byte, and the wave file written from them holds exactly those samples.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "media/VocFile.h"
#include "media/Vox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    char dir[] = "/tmp/vzfuzzXXXXXX";
    return mkdtemp(dir) && chdir(dir) == 0;
  }();
  if (!ready) std::abort();
  std::span<const uint8_t> vox(data, size);
  std::vector<int16_t> samples = vz::DecodeVox(vox);
  if (samples.size() != size * 2) std::abort();
  if (size == 0) return 0;

  if (std::FILE* f = std::fopen("in.vox", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (vz::DecodeVoxFile("in.vox", "out.wav") != 0) std::abort();
  std::vector<uint8_t> pcm;
  int format = -1;
  size_t n = vz::ReadWaveFile("out.wav", samples.size() * 2, pcm, format);
  if (n != samples.size() * 2 || std::memcmp(pcm.data(), samples.data(), n) != 0) std::abort();
  return 0;
}
