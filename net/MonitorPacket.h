// The remote monitor protocol: a monitor sends 5-byte requests, the server
// answers each with one update packet of changed status-table cells.
//
// Packet (integers little-endian): int32 number of bytes that follow,
// uint16 number of lines, then cell records (int16 line, uint8 column,
// uint8 font colour index, uint8 background colour index, the text cut to
// 40 bytes and a NUL byte) in ascending line and column order, then the end
// record (line -1, column 255, colours 0, the summary line and a NUL byte).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

inline constexpr size_t kMonitorRequestBytes = 5;
// A packet takes no more cell records once one brought it above this size.
inline constexpr size_t kMonitorPacketLimit = 24999;
inline constexpr size_t kMonitorCellText = 40;
// The summary line carries at most this many bytes.
inline constexpr size_t kMonitorSummaryText = 511;
// A client refuses packets larger than this (a cut packet plus its end record).
inline constexpr size_t kMonitorMaxPacket = 64 * 1024;

struct TagMonitorCell {
  int line = 0;
  int column = 0;
  int font = 0;
  int background = 0;
  std::string text;
  bool operator==(const TagMonitorCell&) const = default;
};

// Builds one packet.
class TagMonitorPacketWriter {
 public:
  explicit TagMonitorPacketWriter(int lines);
  // Appends a cell record; false once the packet is full (the record that
  // made it full is in, later ones are refused).
  bool AddCell(const TagMonitorCell& cell);
  bool Full() const { return bytes_.size() > kMonitorPacketLimit; }
  // Appends the end record, fills in the length and returns the packet.
  std::string Finish(std::string_view summary);

 private:
  void AppendRecord(int line, int column, int font, int background, std::string_view text, size_t limit);
  std::string bytes_;
};

struct TagMonitorUpdate {
  int lines = 0;
  std::vector<TagMonitorCell> cells;
  std::string summary;
};

// One read of a request from a monitor's socket (which must be readable):
// a whole request of 5 bytes; a short read, which is discarded unanswered;
// or a closed or failed connection.
enum class TagMonitorRead { kRequest, kShort, kDead };
TagMonitorRead ReadMonitorRequest(int fd);

// Reads the packet's body (the bytes after the 4-byte length); nullopt when
// it is malformed (a record cut short, no end record).
std::optional<TagMonitorUpdate> ParseMonitorPacket(std::string_view body);

}  // namespace vz
