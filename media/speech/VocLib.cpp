/*
 * Reads and writes the voice library's layout. ParseVocLib checks the header against the file size
 * before it touches an index entry, and keeps the index and the pinyin table but not the sounds.
 * BuildVocLib lays out the same parts in the same order, so its offsets and padding must stay in
 * step with the reader.
 */
#include "media/speech/VocLib.h"

#include <cstring>

#include "media/VocFile.h"

namespace vz {

namespace {

void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  PutLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Byte addition wraps at 256: a stored 0x07 gives 0x61, 'a', and padding stored as 0xA6 gives 0,
// which ends the name. A name of the full 8 bytes has no zero and ends with the loop.
std::string DecodeName(const uint8_t* stored) {
  std::string name;
  for (size_t i = 0; i < kNameBytes; ++i) {
    char c = static_cast<char>(static_cast<uint8_t>(stored[i] + kNameByteOffset));
    if (c == '\0') break;
    name += c;
  }
  return name;
}

}  // namespace

std::string VocLibIndex::PinyinRecord(size_t i) const {
  if (i >= pinyinTable.size() / kPinyinRecordBytes) return {};
  const char* record = reinterpret_cast<const char*>(pinyinTable.data() + i * kPinyinRecordBytes);
  std::string name(record, kNameBytes);
  name.resize(std::strlen(name.c_str()));
  // Records are padded with blanks or line breaks.
  size_t end = name.find_last_not_of(" \t\r\n");
  name.resize(end == std::string::npos ? 0 : end + 1);
  return name;
}

std::optional<VocLibIndex> ParseVocLib(std::span<const uint8_t> file) {
  if (file.size() < kLibHeaderBytes) return std::nullopt;
  // Held in 64 bits so that the checks below cannot wrap: a count of 0x10000000 times 16 would be
  // 0 in 32 bits and pass.
  uint64_t count = GetLe32(file.data());
  uint64_t base = GetLe32(file.data() + 4);
  uint64_t dataLength = GetLe32(file.data() + 8);
  if (kLibHeaderBytes + count * kIndexEntryBytes > base || base + dataLength > file.size()) return std::nullopt;
  VocLibIndex lib;
  lib.dataBase = static_cast<uint32_t>(base);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + kLibHeaderBytes + i * kIndexEntryBytes;
    VocLibSound sound{GetLe32(entry + kNameBytes), GetLe32(entry + kNameBytes + 4)};
    std::string name = DecodeName(entry);
    if (name.empty() || uint64_t{sound.offset} + sound.length > dataLength) continue;
    // When a name occurs twice, emplace keeps the first sound.
    lib.sounds.emplace(std::move(name), sound);
  }
  lib.pinyinTable.assign(file.begin() + static_cast<std::ptrdiff_t>(base + dataLength), file.end());
  return lib;
}

std::vector<uint8_t> BuildVocLib(const std::vector<VocLibEntry>& entries, const std::vector<std::string>& pinyin) {
  uint32_t base = static_cast<uint32_t>(kLibHeaderBytes + entries.size() * kIndexEntryBytes);
  uint32_t dataLength = 0;
  for (const VocLibEntry& e : entries) dataLength += static_cast<uint32_t>(e.alaw.size());
  std::vector<uint8_t> out;
  AppendLe32(out, static_cast<uint32_t>(entries.size()));
  AppendLe32(out, base);
  AppendLe32(out, dataLength);
  // Counted from the data base, in the order in which the sounds are appended after the index.
  uint32_t offset = 0;
  for (const VocLibEntry& e : entries) {
    for (size_t i = 0; i < kNameBytes; ++i) {
      uint8_t c = i < e.name.size() ? static_cast<uint8_t>(e.name[i]) : 0;
      out.push_back(static_cast<uint8_t>(c - kNameByteOffset));
    }
    AppendLe32(out, offset);
    AppendLe32(out, static_cast<uint32_t>(e.alaw.size()));
    offset += static_cast<uint32_t>(e.alaw.size());
  }
  for (const VocLibEntry& e : entries) out.insert(out.end(), e.alaw.begin(), e.alaw.end());
  for (const std::string& name : pinyin) {
    // An empty name still fills 10 bytes, because a record is found by its position alone.
    std::string record = name.substr(0, kNameBytes);
    record.resize(kNameBytes, ' ');
    record += "\r\n";
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

}  // namespace vz
