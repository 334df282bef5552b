/*
 * Encodes and decodes the monitor protocol's packets and reads its requests. A writer starts with
 * an empty length field and the line count, takes cells until the size passes the limit, and
 * Finish closes the packet and fills in the length. ParseMonitorPacket undoes this for the bytes
 * after the length field, taking records until it meets the end record. Both sides depend on the
 * same five fixed bytes and NUL-terminated text per record.
 */
#include "net/MonitorPacket.h"

#include <sys/socket.h>

#include <algorithm>

namespace vz {

namespace {

constexpr size_t kHeaderBytes = 6;
constexpr int kEndLine = -1;
constexpr int kEndColumn = 255;

// Keeps only the low bytes of v, so line -1 is written as FF FF.
void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetLe(std::string_view in, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

TagMonitorPacketWriter::TagMonitorPacketWriter(int lines) {
  // The record that passes the limit adds at most 46 bytes (5 + 40 + 1), so cells never outgrow
  // this reserve.
  bytes_.reserve(kMonitorPacketLimit + 64);
  PutLe(bytes_, 0, 4);
  PutLe(bytes_, static_cast<uint32_t>(lines), 2);
}

// Without a NUL, find gives the largest size_t and limit wins: a 60-byte cell text is cut to 40.
void TagMonitorPacketWriter::AppendRecord(int line, int column, int font, int background, std::string_view text,
                                          size_t limit) {
  PutLe(bytes_, static_cast<uint32_t>(line), 2);
  bytes_.push_back(static_cast<char>(column));
  bytes_.push_back(static_cast<char>(font));
  bytes_.push_back(static_cast<char>(background));
  // A text stops at its first NUL byte, as the monitor reads it.
  text = text.substr(0, std::min(text.find('\0'), limit));
  bytes_.append(text);
  bytes_.push_back('\0');
}

bool TagMonitorPacketWriter::AddCell(const TagMonitorCell& cell) {
  // Tested before appending, so a record is never split at the limit.
  if (Full()) return false;
  AppendRecord(cell.line, cell.column, cell.font, cell.background, cell.text, kMonitorCellText);
  return true;
}

// Moves the buffer out, so a writer builds one packet. The end record goes in even when Full()
// holds; the largest result is 24999 + 46 + 517 = 25562 bytes, within what a client accepts.
std::string TagMonitorPacketWriter::Finish(std::string_view summary) {
  AppendRecord(kEndLine, kEndColumn, 0, 0, summary, kMonitorSummaryText);
  std::string packet = std::move(bytes_);
  uint32_t following = static_cast<uint32_t>(packet.size() - 4);
  for (int i = 0; i < 4; ++i) packet[static_cast<size_t>(i)] = static_cast<char>((following >> (8 * i)) & 0xFF);
  return packet;
}

TagMonitorRead ReadMonitorRequest(int fd) {
  // The request's bytes mean nothing: every read of 5 bytes is one request.
  char request[kMonitorRequestBytes];
  ssize_t n = recv(fd, request, sizeof request, 0);
  if (n <= 0) return TagMonitorRead::kDead;
  return static_cast<size_t>(n) == kMonitorRequestBytes ? TagMonitorRead::kRequest : TagMonitorRead::kShort;
}

std::optional<TagMonitorUpdate> ParseMonitorPacket(std::string_view body) {
  if (body.size() < 2) return std::nullopt;
  TagMonitorUpdate update;
  update.lines = static_cast<int>(GetLe(body, 0, 2));
  size_t at = 2;
  for (;;) {
    // at never exceeds body.size(), so the subtraction cannot wrap. A body that ends without an
    // end record stops here with 0 bytes left.
    if (body.size() - at < kHeaderBytes - 1) return std::nullopt;
    TagMonitorCell cell;
    // The cast through int16_t turns 0xFFFF back into -1, which the end test needs.
    cell.line = static_cast<int16_t>(GetLe(body, at, 2));
    cell.column = static_cast<uint8_t>(body[at + 2]);
    cell.font = static_cast<uint8_t>(body[at + 3]);
    cell.background = static_cast<uint8_t>(body[at + 4]);
    size_t end = body.find('\0', at + 5);
    if (end == std::string_view::npos) return std::nullopt;
    cell.text = std::string(body.substr(at + 5, end - at - 5));
    at = end + 1;
    if (cell.line == kEndLine && cell.column == kEndColumn) {
      update.summary = std::move(cell.text);
      return update;
    }
    update.cells.push_back(std::move(cell));
  }
}

}  // namespace vz
