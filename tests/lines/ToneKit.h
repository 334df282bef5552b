// Tones for switching tests: a wave file of a pure tone for a far end or a
// line to play, and how much of a recording's sound is one tone.
#pragma once
#include <algorithm>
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

// The share of one 160-sample frame's energy that is the tone `hz`, or -1
// for a frame too quiet to judge (silence and line noise).
inline double FrameToneShare(const uint8_t* frame, double hz) {
  double re = 0, im = 0, energy = 0;
  for (int i = 0; i < 160; ++i) {
    double x = DecodeALaw(frame[i]);
    re += x * std::cos(2 * M_PI * hz * i / 8000);
    im += x * std::sin(2 * M_PI * hz * i / 8000);
    energy += x * x;
  }
  return energy < 160.0 * 300 * 300 ? -1 : 2 * (re * re + im * im) / (160 * energy);
}

// The sound of an A-law wave file; empty when it is not one.
inline std::vector<uint8_t> ALawSound(const std::string& path) {
  std::vector<uint8_t> data;
  int format = 0;
  if (ReadWaveFile(path, 1 << 24, data, format) == 0 || format != kVocALaw) data.clear();
  return data;
}

// The mean share of the sound energy that is the tone `hz`, over the 20 ms
// frames from `fromS` to `toS` seconds (to -1: the end) that carry sound;
// 0 when none does, -1 when the file is not a readable A-law recording.
// Tones on multiples of 50 Hz are whole periods in a frame: a frame with
// only that tone gives about 1, one with two equal tones about 0.5.
inline double ToneShare(const std::string& path, double hz, double fromS = 0, double toS = -1) {
  std::vector<uint8_t> data = ALawSound(path);
  if (data.empty()) return -1;
  size_t from = static_cast<size_t>(fromS * 8000);
  size_t to = toS < 0 ? data.size() : std::min(data.size(), static_cast<size_t>(toS * 8000));
  double share = 0;
  int frames = 0;
  for (size_t start = from; start + 160 <= to; start += 160) {
    double s = FrameToneShare(&data[start], hz);
    if (s < 0) continue;
    share += s;
    ++frames;
  }
  return frames > 0 ? share / frames : 0;
}

// Seconds from the start of the recording to the first 20 ms frame in which
// the tone `hz` has at least `minShare` of the energy; -1 when none has.
// Sounds that start when a line does something are found this way, since a
// far end's recording runs on the card's clock, not the line's.
inline double ToneStart(const std::string& path, double hz, double minShare) {
  std::vector<uint8_t> data = ALawSound(path);
  for (size_t start = 0; start + 160 <= data.size(); start += 160) {
    if (FrameToneShare(&data[start], hz) >= minShare) return start / 8000.0;
  }
  return -1;
}

// The length of an A-law recording in seconds (0 when it is not one).
inline double SoundSeconds(const std::string& path) { return ALawSound(path).size() / 8000.0; }

// Frames that are a clear tone of `hz` (loud, with nearly all their energy
// in the tone's bin) and their mean RMS; frames -1 for no A-law sound.
struct ToneMeasure {
  int frames = -1;
  double rms = 0;
};

inline ToneMeasure MeasureClearTone(const std::vector<uint8_t>& alaw, double hz) {
  if (alaw.empty()) return {};
  ToneMeasure m{0, 0};
  for (size_t start = 0; start + 160 <= alaw.size(); start += 160) {
    double energy = 0;
    for (int i = 0; i < 160; ++i) {
      double x = DecodeALaw(alaw[start + i]);
      energy += x * x;
    }
    // A pure tone of whole periods in the frame puts all its energy in the bin.
    if (energy > 160.0 * 500 * 500 && FrameToneShare(&alaw[start], hz) > 0.8) {
      ++m.frames;
      m.rms += std::sqrt(energy / 160);
    }
  }
  if (m.frames > 0) m.rms /= m.frames;
  return m;
}

// The number of 20 ms frames in which the tone has at least `minShare` of
// the energy (for a sound that comes at a time the test does not know).
inline int ToneFrames(const std::string& path, double hz, double minShare) {
  std::vector<uint8_t> data = ALawSound(path);
  int frames = 0;
  for (size_t start = 0; start + 160 <= data.size(); start += 160) frames += FrameToneShare(&data[start], hz) >= minShare;
  return frames;
}

}  // namespace vz::test
