// Editing voice files: loading a prompt as linear samples with a gain,
// mixing two prompts, and trimming the silence around speech. Free functions
// on files; any thread may call them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// Largest amplitude that mixing and gain produce.
constexpr int kMixLimit = 32467;

// A prompt decoded to 16-bit linear samples.
struct TagVocFile {
  int status = -1;               // 0 when loaded
  std::vector<int16_t> samples;
  int format = 0;                // VocFormat of the source
};

// Loads a prompt for mixing. A gain below 0.0001 selects automatic gain;
// the gain applies to 8-bit sources only. Failures are logged; status -1.
TagVocFile LoadVocForMix(const std::string& path, double gain);

// Raises quiet speech segments and lowers very loud ones in place; returns
// the number of segments scaled.
int AutoGain(std::vector<int16_t>& samples);

// Mixes file2 into file1 (offsetMs into file1 when file2 is the shorter one)
// and writes the result to `output`. Always returns 1; failures are logged.
int MixVocFile(const std::string& file1, double gain1, int offsetMs, const std::string& file2, double gain2,
               const std::string& output);

// One stretch of speech found by trimming.
struct TagVocUnit {
  int energy = 0;            // sum of the frames' mean absolute values
  int loudFrames = 0;
  int firstSample = 0;
  int endSample = 0;         // firstSample + loudFrames * 20
  std::vector<int> positiveSums;  // per 8 loud frames
  std::vector<int> negativeSums;
};

// The speech stretches of the samples: runs of more than 20 loud frames of
// 20 samples, a frame being loud at a mean absolute value of 450 or more.
std::vector<TagVocUnit> FindSpeechUnits(const std::vector<int16_t>& samples);

// Cuts leading and trailing silence and replaces the file. Returns the number
// of speech stretches minus 1; -2 when the file cannot be read, is too short
// or holds no speech; -3 when the stretches do not fit the data; -4 when the
// temporary file cannot be written.
int TrimVocFile(const std::string& path);

// Decodes 8-bit or 16-bit voice data of a VocFormat to linear samples.
std::vector<int16_t> DecodeVocData(const std::vector<uint8_t>& data, int format);

}  // namespace vz
