// Helpers for the voice file tests: a scratch directory, a captured run log,
// synthesised signals and wave files built from them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Host.h"
#include "media/G711.h"
#include "media/VocEdit.h"
#include "media/VocFile.h"
#include "support/LogLines.h"

namespace vz::test {

// A fresh directory per test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vzmediaXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<int16_t> Tone(size_t samples, double hz = 440, int amplitude = 8000) {
  std::vector<int16_t> out(samples);
  for (size_t i = 0; i < samples; ++i)
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 8000)));
  return out;
}

inline std::vector<int16_t> Silence(size_t samples) { return std::vector<int16_t>(samples, 0); }

inline std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<uint8_t> ALawBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  for (int16_t s : samples) out.push_back(EncodeALaw(s));
  return out;
}

inline std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) PutLe16(&out[2 * i], static_cast<uint16_t>(samples[i]));
  return out;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// A wave file of the samples: A-law (fmt 18) or 16-bit PCM (fmt 16).
inline void WriteWave(const std::string& path, const std::vector<int16_t>& samples, bool pcm = false) {
  std::vector<uint8_t> data = pcm ? PcmBytes(samples) : ALawBytes(samples);
  std::vector<uint8_t> bytes = WaveHeader(pcm ? 16 : 18, pcm ? kWavePcm : kWaveALaw, static_cast<uint32_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  WriteBytes(path, bytes);
}

// The decoded samples of a voice file (empty when the reader refuses it).
inline std::vector<int16_t> ReadSamples(const std::string& path, int* format = nullptr) {
  std::vector<uint8_t> data;
  int f = 0;
  ReadWaveFile(path, SIZE_MAX, data, f);
  if (format) *format = f;
  return DecodeVocData(data, f);
}

inline int PeakOf(const std::vector<int16_t>& s, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

// Runs a command; true when sox is installed.
inline bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// `sox --info` and `sox file -n stat` read the file without a warning or error.
inline void ExpectSoxReads(const std::string& path) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  for (const char* cmd : {"sox --info '%s' 2>&1", "sox '%s' -n stat 2>&1"}) {
    std::string command = Format(cmd, path.c_str());
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    EXPECT_EQ(output.find("WARN"), std::string::npos) << command << "\n" << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << command << "\n" << output;
  }
}

}  // namespace vz::test
