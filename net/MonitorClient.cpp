/*
 * Fetches status updates from a monitor server and keeps a copy of the table they describe.
 * Request sends a request through RequestPacket, ReadPacket collects the length field and then the
 * body through ReadExactly, and the body goes to ParseMonitorPacket. The resulting update is
 * merged into TagMonitorView by Apply, so the view is only as complete as the updates applied to
 * it.
 */
#include "net/MonitorClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketUtil.h"

namespace vz {

TagMonitorClient::~TagMonitorClient() {
  if (fd_ >= 0) close(fd_);
}

int32_t TagMonitorClient::Connect(const std::string& host, int port, int seconds) {
  // 50 ms between connect steps: a monitor is started by a person or a test.
  int32_t r = TcpConnect(&fd_, host, port, seconds, 50, nullptr);
  // The connect step leaves its socket non-blocking; clearing the flag lets sends wait for buffer
  // space.
  if (r == 0 && fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return r;
}

void TagMonitorClient::Attach(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

// Appends n bytes after whatever out already holds. The time-out restarts with each piece
// received, so it limits silence, not the whole read.
bool TagMonitorClient::ReadExactly(size_t n, int timeoutMs, std::string* out) {
  size_t want = out->size() + n;
  while (out->size() < want) {
    if (WaitReadable(fd_, timeoutMs) <= 0) return false;
    char buf[16384];
    // Capping the read at the bytes still wanted leaves the next packet in the socket.
    ssize_t got = recv(fd_, buf, std::min(sizeof buf, want - out->size()), 0);
    if (got <= 0) return false;
    out->append(buf, static_cast<size_t>(got));
  }
  return true;
}

std::optional<std::string> TagMonitorClient::ReadPacket(int timeoutMs) {
  std::string packet;
  if (!ReadExactly(4, timeoutMs, &packet)) return std::nullopt;
  uint32_t length = 0;
  // Runs from the highest byte down: 10 27 00 00 gives 0x2710, 10000 bytes.
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(packet[static_cast<size_t>(i)]);
  if (length > kMonitorMaxPacket || !ReadExactly(length, timeoutMs, &packet)) return std::nullopt;
  return packet;
}

std::optional<std::string> TagMonitorClient::RequestPacket(int timeoutMs) {
  if (fd_ < 0 || SendBytes(fd_, "VZMON", kMonitorRequestBytes) != static_cast<ssize_t>(kMonitorRequestBytes)) {
    return std::nullopt;
  }
  return ReadPacket(timeoutMs);
}

std::optional<TagMonitorUpdate> TagMonitorClient::Request(int timeoutMs, bool* cut) {
  std::optional<std::string> packet = RequestPacket(timeoutMs);
  if (!packet) return std::nullopt;
  auto update = ParseMonitorPacket(std::string_view(*packet).substr(4));
  // The 6 bytes are the end record's five fixed bytes and its NUL. A 25100-byte packet with a
  // 50-byte summary had 25044 before it, so it was cut.
  if (update && cut) {
    // The end record follows the cell that passed the limit: the cells
    // alone went past it.
    *cut = packet->size() - (update->summary.size() + 6) > kMonitorPacketLimit;
  }
  return update;
}

// Cells missing from the update keep their old contents, while rows beyond the new line count are
// dropped.
void TagMonitorView::Apply(const TagMonitorUpdate& update) {
  rows_.resize(static_cast<size_t>(update.lines));
  for (const TagMonitorCell& cell : update.cells) {
    if (cell.line < 0 || cell.line >= update.lines || cell.column < 0 || cell.column >= 8) continue;
    rows_[static_cast<size_t>(cell.line)][static_cast<size_t>(cell.column)] = {cell.text, cell.font, cell.background};
  }
  summary_ = update.summary;
}

std::string TagMonitorView::Text() const {
  std::string out;
  for (const auto& row : rows_) {
    for (size_t col = 0; col < row.size(); ++col) out += (col ? " | " : "") + row[col].text;
    out += '\n';
  }
  return out + summary_ + '\n';
}

}  // namespace vz
