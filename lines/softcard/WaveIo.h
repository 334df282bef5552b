// Wave files as the soft card plays and records them: any voice file the
// platform reads is turned into A-law for playing; recordings are 8000 Hz
// A-law wave files whose header is completed when the writer closes.
// Each object has one owner; no shared state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vz::softcard {

// The sound of a voice file as A-law bytes; false when it cannot be read.
bool ReadALawFile(const std::string& path, std::vector<uint8_t>* out);

class WaveWriter {
 public:
  WaveWriter() = default;
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;
  // A new file, or with a position above 0 an existing recording continued
  // from that byte of its sound (a missing file is created).
  bool Create(const std::string& path, int64_t position);
  void Write(const uint8_t* data, int n);
  long Bytes() const { return bytes_; }

 private:
  std::FILE* file_ = nullptr;
  long start_ = 0;  // sound bytes before this recording
  long bytes_ = 0;  // sound bytes written by this recording
};

}  // namespace vz::softcard
