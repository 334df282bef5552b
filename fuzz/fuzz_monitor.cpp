// libFuzzer target: the remote monitor protocol's readers. The request
// reader on a socket fed arbitrary bytes in arbitrary pieces answers at
// most one request per 5 bytes and notices the closed peer; the packet
// reader on arbitrary bytes either refuses them or gives cells that a
// writer turns back into the same packet.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/MonitorClient.h"
#include "net/MonitorPacket.h"

namespace {

void CheckRequests(const uint8_t* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
  size_t requests = 0;
  // Each piece is written, then read once, as a monitor's sends arrive.
  for (size_t at = 0; at < size;) {
    size_t piece = 1 + data[at] % 9;
    piece = std::min(piece, size - at);
    if (send(pair[1], data + at, piece, 0) != static_cast<ssize_t>(piece)) break;
    at += piece;
    vz::TagMonitorRead r = vz::ReadMonitorRequest(pair[0]);
    if (r == vz::TagMonitorRead::kDead) std::abort();
    if (r == vz::TagMonitorRead::kRequest) ++requests;
  }
  if (requests > size / vz::kMonitorRequestBytes) std::abort();
  close(pair[1]);
  while (vz::ReadMonitorRequest(pair[0]) != vz::TagMonitorRead::kDead) {
  }
  close(pair[0]);
}

void CheckPacket(std::string_view body) {
  auto update = vz::ParseMonitorPacket(body);
  if (!update) return;
  vz::TagMonitorView view;
  view.Apply(*update);
  vz::TagMonitorPacketWriter writer(update->lines);
  for (const vz::TagMonitorCell& cell : update->cells) {
    // Only what a server can send goes through the writer again.
    if (cell.text.size() > vz::kMonitorCellText || cell.column > 255 || cell.font > 255) return;
    writer.AddCell(cell);
  }
  if (update->summary.size() > vz::kMonitorSummaryText) return;
  std::string again = writer.Finish(update->summary);
  auto reread = vz::ParseMonitorPacket(std::string_view(again).substr(4));
  if (!reread || reread->cells != update->cells || reread->summary != update->summary) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 512 bytes are enough for the request reader (a system call a piece).
  CheckRequests(data, std::min<size_t>(size, 512));
  CheckPacket(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
