// The remote monitor server: remote monitor programs connect over TCP and
// each request (5 bytes) is answered with one packet of the status-table
// cells that changed since that monitor's last answer, and the summary
// line (net/MonitorPacket.h has the format).
//
// Threads: the listening thread admits connections, the answering thread
// reads requests and sends packets, and every thread that writes the status
// table marks cells through CellChanged. The lock guards the connection
// map, every connection's cell marks, the summary line and the count text.
// The answering thread works on a snapshot of the map that shares
// ownership of its connections, so a connection that an admission from the
// same address replaces lives (and keeps its socket) until that round is
// over. Texts are read from the status table under its row locks.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/TagMonitor.h"
#include "net/AddressFilter.h"
#include "platform/PollWake.h"
#include "platform/Thread.h"

namespace vz {

// One connected monitor and what it has not been sent yet.
class TagRemoteConn {
 public:
  // Every cell starts changed, with the row's current colours, so the
  // first answer carries the whole table.
  TagRemoteConn(int fd, std::string peer, const TagMonitor& table);
  ~TagRemoteConn();
  TagRemoteConn(const TagRemoteConn&) = delete;
  TagRemoteConn& operator=(const TagRemoteConn&) = delete;

  int fd() const { return fd_; }
  const std::string& peer() const { return peer_; }
  bool Alive() const { return alive_.load(); }
  void MarkDead() { alive_.store(false); }

  // Under the server's lock.
  void MarkChanged(int line, int col, int font, int background);
  // Under the server's lock: the next packet, the changed marks of the
  // cells it carries cleared.
  std::string NextPacket(const TagMonitor& table, const std::string& summary);

 private:
  struct CellState {
    uint8_t changed, font, background;
  };
  const int fd_;
  const std::string peer_;
  const int lines_;
  std::atomic<bool> alive_{true};
  std::vector<CellState> cells_;  // lines x 8, by line then column
};

struct TagRemoteSettings {
  int port = 2004;               // MONITOR_PORT
  int maxConnections = 0;        // MONITOR_MAX_CONN; 0 disables the server
  std::string allow = "127.0.0.1";  // MONITOR_ALLOW
  bool english = false;          // LANGUAGE_TYPE: the connection count text
};

class TagRemoteCtrl final : public TagCellListener {
 public:
  // Listens and starts both threads when maxConnections is above 0 and the
  // port can be listened on; otherwise the server stays idle.
  TagRemoteCtrl(TagMonitor& table, TagRemoteSettings settings);
  ~TagRemoteCtrl() override;
  TagRemoteCtrl(const TagRemoteCtrl&) = delete;
  TagRemoteCtrl& operator=(const TagRemoteCtrl&) = delete;

  void CellChanged(int line, int col, int font, int background) override;
  // The summary line sent with every answer (the connection counts).
  void SetSummary(const std::string& text);
  // The text of the window's MonConnPanel; empty while not listening.
  std::string ConnText() const;
  bool Listening() const { return listenFd_ >= 0; }
  int ConnectionCount() const;

 private:
  void ListenTcpThread();
  void RemoteCtrlThread();
  // The connections to answer (shared: a replaced one stays open until the
  // round that holds it ends).
  std::vector<std::shared_ptr<TagRemoteConn>> Snapshot();
  void Admit(int fd, const std::string& peer);
  void Remove(int fd);
  // Reads one request of the connection; answers a whole one. False when
  // the connection failed.
  bool Serve(TagRemoteConn& conn);
  void SendUpdates(TagRemoteConn& conn);
  void ShowConnCount();

  TagMonitor& table_;
  const TagRemoteSettings settings_;
  const TagAddressFilter allow_;
  mutable std::mutex lock_;
  std::map<int, std::shared_ptr<TagRemoteConn>> connections_;
  std::string summary_;
  std::string connText_;
  std::atomic<bool> stop_{false};
  TagPollWake stopWake_;   // signalled once, to stop: both threads poll it
  TagPollWake connsWake_;  // the set of connections changed: the answering thread polls it
  int listenFd_ = -1;
  TagThread listenThread_, answerThread_;
};

}  // namespace vz
