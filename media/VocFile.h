// Voice files: the wave reader with its format checks, wave headers, voice
// path resolution and the append operation that builds one prompt from many.
// Free functions without shared state; any thread may call them.
#pragma once
#include "platform/LocalPath.h"
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// Source format of voice data as the reader reports it.
enum VocFormat { kVocALaw = 0, kVocMuLaw = 1, kVocPcm16 = 2 };

// WAVE format tags.
constexpr int kWavePcm = 1;
constexpr int kWaveALaw = 6;
constexpr int kWaveMuLaw = 7;

// The wave reader: puts at most `capacity` bytes of the sound data of a voice
// file into `data` and sets `format`. A file without "RIFF" is headerless
// A-law data taken whole. Returns the number of data bytes, 0 when the file
// is rejected (the reason goes to the run log when it is a format check).
size_t ReadWave(std::span<const uint8_t> file, size_t capacity, std::vector<uint8_t>& data, int& format);
// The same for a file on disk; 0 also when it cannot be read.
size_t ReadWaveFile(const std::string& path, size_t capacity, std::vector<uint8_t>& data, int& format);

// Where the sound of a RIFF file lies and what its fmt chunk says; nullopt
// when the header is truncated or no data chunk follows the fmt chunk (one
// other chunk may come between them).
struct WaveData {
  int formatTag = 0;
  uint32_t rate = 0;
  int channels = 0;
  int bits = 0;
  size_t offset = 0;  // first sound byte
  size_t size = 0;    // declared size, cut to what the file holds
};
std::optional<WaveData> LocateWaveData(std::span<const uint8_t> file);

// The whole content of a file, nullopt when it cannot be opened.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// A 8000 Hz mono wave header: "RIFF" size "WAVE", a fmt chunk of fmtSize
// bytes (16, 18 with a zero extra-size field, or 20 with two more zero
// bytes), "data" dataBytes.
std::vector<uint8_t> WaveHeader(int fmtSize, int formatTag, uint32_t dataBytes);


// Voice path resolution: a name without extension gets `extension`; a name
// starting with '\' or '/', or holding "\\" or ":\", stays as it is; any
// other name is put in `soundDir` (which ends with its separator).
std::string ResolveVocPath(std::string_view name, std::string_view soundDir, std::string_view extension);

// Appends the voice file to `out` (open for update). A ".wav"/".WAV" file
// gives its sound data and keeps `out` a valid wave file; any other file is
// copied whole. Returns 0, or -1 when the voice file cannot be opened.
int AppendVoc(std::FILE* out, const std::string& vocPath);

// Little-endian field access shared by the voice file code.
uint32_t GetLe32(const uint8_t* p);
uint16_t GetLe16(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t v);
void PutLe16(uint8_t* p, uint16_t v);

}  // namespace vz
