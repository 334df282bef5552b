#include "media/VocFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/Host.h"

namespace vz {

namespace {

// The RIFF header (12 bytes) and the fmt chunk header (8 bytes).
constexpr size_t kRiffAndFmtHeader = 20;
// At most this much of the fmt chunk is kept; a usable one has 16.
constexpr size_t kFmtKept = 20;
constexpr size_t kFmtMinimum = 16;
// Pieces in which sound data is appended to an output file.
constexpr size_t kAppendPiece = 2000;

bool HasId(std::span<const uint8_t> bytes, size_t at, const char* id) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, id, 4) == 0;
}

// Where the fmt chunk and the sound data of a RIFF file lie.
struct WaveLayout {
  size_t fmtOffset = kRiffAndFmtHeader;
  size_t fmtKept = 0;      // bytes of the fmt chunk present and used
  size_t dataOffset = 0;   // first sound byte
  size_t dataBytes = 0;    // declared size, cut to what the file holds
};

// The fmt part of the layout; nullopt when the header is truncated.
std::optional<WaveLayout> ParseFmt(std::span<const uint8_t> file) {
  if (file.size() < kRiffAndFmtHeader) return std::nullopt;
  WaveLayout layout;
  layout.fmtKept = std::min<size_t>(GetLe32(file.data() + 16), kFmtKept);
  if (layout.fmtKept < kFmtMinimum || file.size() < kRiffAndFmtHeader + layout.fmtKept) return std::nullopt;
  return layout;
}

// Finds the data chunk after the fmt chunk, skipping at most one other chunk
// (a "fact" chunk). False when there is no data chunk inside the file.
bool FindData(std::span<const uint8_t> file, WaveLayout& layout) {
  uint64_t at = kRiffAndFmtHeader + uint64_t{GetLe32(file.data() + 16)};
  for (int chunk = 0; chunk < 2; ++chunk) {
    if (at + 8 > file.size()) return false;
    uint32_t size = GetLe32(file.data() + at + 4);
    if (HasId(file, at, "data")) {
      layout.dataOffset = at + 8;
      layout.dataBytes = std::min<uint64_t>(size, file.size() - layout.dataOffset);
      return true;
    }
    at += 8 + uint64_t{size};
  }
  return false;
}

// Checks the fmt chunk; returns the reader's format, or -1 after logging why
// the file is refused.
int CheckFmt(const uint8_t* fmt) {
  int tag = GetLe16(fmt);
  uint32_t rate = GetLe32(fmt + 4);
  int bits = GetLe16(fmt + 14);
  if (rate != 8000) {
    WriteLog("采样率不是8000");
    return -1;
  }
  if ((tag == kWaveALaw || tag == kWaveMuLaw) && bits != 8) {
    WriteLog("数据位不是8Bit");
    return -1;
  }
  if (tag == kWavePcm && bits != 16) {
    WriteLog("PCM数据位不是16Bit");
    return -1;
  }
  return tag == kWaveMuLaw ? kVocMuLaw : tag == kWavePcm ? kVocPcm16 : kVocALaw;
}

size_t TakeData(std::span<const uint8_t> bytes, size_t capacity, std::vector<uint8_t>& data) {
  size_t n = std::min(bytes.size(), capacity);
  data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

bool EndsWithWav(std::string_view path) {
  return path.size() >= 4 && (path.ends_with(".wav") || path.ends_with(".WAV"));
}

bool WriteAt(std::FILE* out, long at, const void* bytes, size_t size) {
  return std::fseek(out, at, SEEK_SET) == 0 && std::fwrite(bytes, 1, size, out) == size;
}

// After `appended` bytes went to the end of a wave output: grows its data
// size, sets its RIFF size and, when a "fact" chunk precedes the data, its
// sample count. An output that is not a wave file is left as it is.
void UpdateOutputHeader(std::FILE* out, size_t appended) {
  std::fseek(out, 0, SEEK_END);
  long length = std::ftell(out);
  // The RIFF, fmt, fact and data headers all lie in the first 256 bytes.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<long>(length, 256)));
  std::fseek(out, 0, SEEK_SET);
  if (std::fread(head.data(), 1, head.size(), out) != head.size() || !HasId(head, 0, "RIFF")) return;
  auto fmt = ParseFmt(head);
  if (!fmt) return;
  uint64_t at = kRiffAndFmtHeader + uint64_t{GetLe32(head.data() + 16)};
  size_t factAt = 0;
  if (at + 8 <= head.size() && !HasId(head, at, "data")) {
    factAt = at;
    at += 8 + uint64_t{GetLe32(head.data() + at + 4)};
  }
  if (at + 8 > head.size() || !HasId(head, at, "data")) return;
  uint8_t field[4];
  uint32_t dataBytes = GetLe32(head.data() + at + 4) + static_cast<uint32_t>(appended);
  PutLe32(field, dataBytes);
  WriteAt(out, static_cast<long>(at + 4), field, 4);
  PutLe32(field, static_cast<uint32_t>(length - 8));
  WriteAt(out, 4, field, 4);
  if (factAt != 0 && factAt + 12 <= at) {
    // The fact chunk counts the sample frames of the whole data chunk.
    uint32_t blockAlign = std::max<uint32_t>(GetLe16(head.data() + kRiffAndFmtHeader + 12), 1);
    PutLe32(field, dataBytes / blockAlign);
    WriteAt(out, static_cast<long>(factAt + 8), field, 4);
  }
  std::fseek(out, 0, SEEK_END);
}

bool WriteInPieces(std::FILE* out, std::span<const uint8_t> bytes) {
  for (size_t done = 0; done < bytes.size(); done += kAppendPiece) {
    size_t n = std::min(kAppendPiece, bytes.size() - done);
    if (std::fwrite(bytes.data() + done, 1, n, out) != n) return false;
  }
  return true;
}

}  // namespace

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

size_t ReadWave(std::span<const uint8_t> file, size_t capacity, std::vector<uint8_t>& data, int& format) {
  data.clear();
  format = kVocALaw;
  if (!HasId(file, 0, "RIFF")) {
    WriteLog("不是Wave文件");
    return TakeData(file, capacity, data);
  }
  auto layout = ParseFmt(file);
  if (!layout) return 0;
  int checked = CheckFmt(file.data() + layout->fmtOffset);
  if (checked < 0 || !FindData(file, *layout)) return 0;
  format = checked;
  return TakeData(file.subspan(layout->dataOffset, layout->dataBytes), capacity, data);
}

std::optional<WaveData> LocateWaveData(std::span<const uint8_t> file) {
  auto layout = ParseFmt(file);
  if (!HasId(file, 0, "RIFF") || !layout || !FindData(file, *layout)) return std::nullopt;
  const uint8_t* fmt = file.data() + layout->fmtOffset;
  return WaveData{GetLe16(fmt), GetLe32(fmt + 4), GetLe16(fmt + 2), GetLe16(fmt + 14), layout->dataOffset,
                  layout->dataBytes};
}

size_t ReadWaveFile(const std::string& path, size_t capacity, std::vector<uint8_t>& data, int& format) {
  auto file = ReadWholeFile(path);
  if (!file) {
    data.clear();
    return 0;
  }
  return ReadWave(*file, capacity, data, format);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(LocalPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> WaveHeader(int fmtSize, int formatTag, uint32_t dataBytes) {
  bool pcm = formatTag == kWavePcm;
  std::vector<uint8_t> h(28 + static_cast<size_t>(fmtSize), 0);
  std::memcpy(h.data(), "RIFF", 4);
  PutLe32(h.data() + 4, static_cast<uint32_t>(h.size() - 8) + dataBytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutLe32(h.data() + 16, static_cast<uint32_t>(fmtSize));
  uint8_t* fmt = h.data() + kRiffAndFmtHeader;
  PutLe16(fmt, static_cast<uint16_t>(formatTag));
  PutLe16(fmt + 2, 1);
  PutLe32(fmt + 4, 8000);
  PutLe32(fmt + 8, pcm ? 16000 : 8000);
  PutLe16(fmt + 12, pcm ? 2 : 1);
  PutLe16(fmt + 14, pcm ? 16 : 8);
  // Any extra-size field and padding stay zero.
  uint8_t* data = fmt + fmtSize;
  std::memcpy(data, "data", 4);
  PutLe32(data + 4, dataBytes);
  return h;
}


std::string ResolveVocPath(std::string_view name, std::string_view soundDir, std::string_view extension) {
  std::string path(name);
  size_t lastSeparator = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (lastSeparator != std::string::npos && dot < lastSeparator)) path += extension;
  bool keep = path.starts_with('\\') || path.starts_with('/') || path.find("\\\\") != std::string::npos ||
              path.find(":\\") != std::string::npos;
  return keep ? path : std::string(soundDir) + path;
}

int AppendVoc(std::FILE* out, const std::string& vocPath) {
  auto voc = ReadWholeFile(vocPath);
  if (!voc) {
    WriteLog(Format("Open file error: %s", vocPath.c_str()));
    return -1;
  }
  std::fseek(out, 0, SEEK_END);
  if (!EndsWithWav(vocPath) || !HasId(*voc, 0, "RIFF")) {
    WriteInPieces(out, *voc);
    return 0;
  }
  auto layout = ParseFmt(*voc);
  if (!layout || !FindData(*voc, *layout)) return 0;
  if (std::ftell(out) == 0) {
    std::vector<uint8_t> header = WaveHeader(18, kWavePcm, 0);
    // The voice file's own format (its first 16 fmt bytes) heads the output.
    std::memcpy(header.data() + kRiffAndFmtHeader, voc->data() + layout->fmtOffset, kFmtMinimum);
    std::fwrite(header.data(), 1, header.size(), out);
  }
  std::span<const uint8_t> sound(voc->data() + layout->dataOffset, layout->dataBytes);
  if (WriteInPieces(out, sound)) UpdateOutputHeader(out, sound.size());
  return 0;
}

}  // namespace vz
