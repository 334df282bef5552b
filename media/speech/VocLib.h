// The voice library NvVocLib.dat of the syllable speech engine: the sounds
// of the syllables, digits, letters and pauses, and the pinyin table of the
// GB2312 hanzi. Little-endian:
//   entry count N, data base offset B, voice data length C (4 bytes each);
//   N index entries of 16 bytes: name (8 bytes, each byte stored minus
//     kNameByteOffset, zero-padded), offset from B, length;
//   at B: the sounds, 8000 Hz A-law without headers;
//   at B + C to the end: the pinyin table, one 10-byte record per GB2312
//     cell from 0xB0A1 on (94 cells a row): the name padded with blanks.
// Pure functions; any thread may call them.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// Every library and the platform store names with this byte offset.
constexpr uint8_t kNameByteOffset = 0x5A;
constexpr size_t kNameBytes = 8;
constexpr size_t kIndexEntryBytes = 16;
constexpr size_t kPinyinRecordBytes = 10;
constexpr size_t kLibHeaderBytes = 12;
// The first hanzi of GB2312 and the cells of one row.
constexpr uint8_t kFirstHanziLead = 0xB0;
constexpr uint8_t kFirstCellTrail = 0xA1;
constexpr int kCellsPerRow = 94;

// Where one sound lies, relative to the data base offset.
struct VocLibSound {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// What the engine keeps of a library: the index, the data base offset and
// the pinyin table; the sounds stay in the file.
struct VocLibIndex {
  std::map<std::string, VocLibSound, std::less<>> sounds;
  uint32_t dataBase = 0;
  std::vector<uint8_t> pinyinTable;
  // The syllable of pinyin record i; empty when blank or beyond the table.
  std::string PinyinRecord(size_t i) const;
};

// Reads the library's bytes; nullopt when the header or the index does not
// fit the file. Index entries whose sound lies outside the voice data, or
// whose name is empty, are left out.
std::optional<VocLibIndex> ParseVocLib(std::span<const uint8_t> file);

// One named sound for the writer.
struct VocLibEntry {
  std::string name;            // at most 8 bytes
  std::vector<uint8_t> alaw;   // 8000 Hz A-law
};
// The library's bytes from its sounds and its pinyin table (one name per
// record, empty for cells without a character).
std::vector<uint8_t> BuildVocLib(const std::vector<VocLibEntry>& entries, const std::vector<std::string>& pinyin);

}  // namespace vz
