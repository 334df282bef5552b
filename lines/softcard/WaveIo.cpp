/*
 * Converts voice files to A-law for playing and writes recordings as A-law wave files. A
 * WaveWriter is used in the order Create, Write, destruction: Create puts down a header with
 * length 0 or joins an existing file, and the destructor writes the true length over it.
 */
#include "lines/softcard/WaveIo.h"

#include "lines/softcard/Dsp.h"
#include "media/G711.h"
#include "media/VocFile.h"

namespace vz::softcard {

namespace {

constexpr size_t kMaxPromptBytes = 64u << 20;
constexpr long kHeaderBytes = 44;  // the header WaveHeader(16, ...) writes

}  // namespace

bool ReadALawFile(const std::string& path, std::vector<uint8_t>* out) {
  std::vector<uint8_t> data;
  int format = 0;
  if (ReadWaveFile(path, kMaxPromptBytes, data, format) == 0) return false;
  if (format == kVocALaw) {
    *out = std::move(data);
    return true;
  }
  out->clear();
  if (format == kVocMuLaw) {
    for (uint8_t b : data) out->push_back(EncodeALaw(DecodeMuLaw(b)));
  } else {
    // Other formats are taken as 16-bit samples, low byte first: 0x34, 0x12 becomes 0x1234. An odd
    // last byte is dropped.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      out->push_back(EncodeALaw(static_cast<int16_t>(data[i] | data[i + 1] << 8)));
    }
  }
  return true;
}

bool WaveWriter::Create(const std::string& path, int64_t position) {
  if (position > 0) {
    file_ = std::fopen(path.c_str(), "r+b");
    if (file_) {
      std::fseek(file_, 0, SEEK_END);
      long have = std::ftell(file_) - kHeaderBytes;
      // The position is held to the sound the file has: position 9000 in a file of 8044 bytes
      // gives start_ 8000.
      start_ = static_cast<long>(std::min<int64_t>(position, std::max(0L, have)));
      std::fseek(file_, kHeaderBytes + start_, SEEK_SET);
      return true;
    }
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  std::vector<uint8_t> header = WaveHeader(16, kWaveALaw, 0);
  std::fwrite(header.data(), 1, header.size(), file_);
  return true;
}

void WaveWriter::Write(const uint8_t* data, int n) {
  // A write that falls short is not counted.
  if (file_ && std::fwrite(data, 1, static_cast<size_t>(n), file_) == static_cast<size_t>(n)) bytes_ += n;
}

WaveWriter::~WaveWriter() {
  if (!file_) return;
  std::vector<uint8_t> header = WaveHeader(16, kWaveALaw, static_cast<uint32_t>(start_ + bytes_));
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(header.data(), 1, header.size(), file_);
  std::fclose(file_);
}

}  // namespace vz::softcard
