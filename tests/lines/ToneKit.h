// Tones for switching tests: a wave file of a pure tone for a far end or a
// line to play, and how much of a recording's sound is one tone.
#pragma once
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "media/G711.h"
#include "media/VocFile.h"

namespace vz::test {

// 8000 Hz A-law wave file of a tone.
inline void WriteToneFile(const std::string& path, double hz, double seconds, double amplitude = 5000) {
  auto n = static_cast<uint32_t>(8000 * seconds);
  std::vector<uint8_t> out = WaveHeader(16, kWaveALaw, n);
  for (uint32_t i = 0; i < n; ++i) {
    out.push_back(EncodeALaw(static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 8000))));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

// The mean share of the sound energy that is the tone `hz`, over the 20 ms
// frames from `fromS` to `toS` seconds (to -1: the end) that carry sound;
// 0 when none does, -1 when the file is not a readable A-law recording.
// Tones on multiples of 50 Hz are whole periods in a frame: a frame with
// only that tone gives about 1, one with two equal tones about 0.5.
inline double ToneShare(const std::string& path, double hz, double fromS = 0, double toS = -1) {
  std::vector<uint8_t> data;
  int format = 0;
  if (ReadWaveFile(path, 1 << 24, data, format) == 0 || format != kVocALaw) return -1;
  size_t from = static_cast<size_t>(fromS * 8000);
  size_t to = toS < 0 ? data.size() : std::min(data.size(), static_cast<size_t>(toS * 8000));
  double share = 0;
  int frames = 0;
  for (size_t start = from; start + 160 <= to; start += 160) {
    double re = 0, im = 0, energy = 0;
    for (int i = 0; i < 160; ++i) {
      double x = DecodeALaw(data[start + i]);
      re += x * std::cos(2 * M_PI * hz * i / 8000);
      im += x * std::sin(2 * M_PI * hz * i / 8000);
      energy += x * x;
    }
    if (energy < 160.0 * 300 * 300) continue;  // silence and line noise
    share += 2 * (re * re + im * im) / (160 * energy);
    ++frames;
  }
  return frames > 0 ? share / frames : 0;
}

}  // namespace vz::test
