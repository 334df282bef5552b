// The monitor side of the remote monitor protocol: a connection that asks
// for updates, and the copy of the status table the updates build.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "net/MonitorPacket.h"

namespace vz {

class TagMonitorClient {
 public:
  TagMonitorClient() = default;
  ~TagMonitorClient();
  TagMonitorClient(const TagMonitorClient&) = delete;
  TagMonitorClient& operator=(const TagMonitorClient&) = delete;

  // 0, or the connect step's negative code (-9 on time-out).
  int32_t Connect(const std::string& host, int port, int seconds);
  // Takes over a socket connected elsewhere (from a chosen local address).
  void Attach(int fd);
  // Sends one request and reads its answer; nullopt when the server closed
  // the connection, sent a malformed packet or nothing within timeoutMs.
  // *cut tells whether the packet reached the limit (more cells wait).
  std::optional<TagMonitorUpdate> Request(int timeoutMs, bool* cut = nullptr);
  // The same, giving the whole packet as it came (length field included).
  std::optional<std::string> RequestPacket(int timeoutMs);
  // Reads one packet without asking first (the answer to a request that
  // was sent some other way).
  std::optional<std::string> ReadPacket(int timeoutMs);

 private:
  bool ReadExactly(size_t n, int timeoutMs, std::string* out);
  int fd_ = -1;
};

struct TagMonitorViewCell {
  std::string text;
  int font = 0;
  int background = 15;
};

// The table as the updates describe it: lines x 8 cells and the summary.
class TagMonitorView {
 public:
  void Apply(const TagMonitorUpdate& update);
  int Lines() const { return static_cast<int>(rows_.size()); }
  const std::array<TagMonitorViewCell, 8>& Row(int line) const { return rows_[static_cast<size_t>(line)]; }
  const std::string& Summary() const { return summary_; }
  // One text line per status line, its 8 cells joined by " | ", then the
  // summary line.
  std::string Text() const;

 private:
  std::vector<std::array<TagMonitorViewCell, 8>> rows_;
  std::string summary_;
};

}  // namespace vz
