/*
 * Serves remote monitors from two threads that share a map of connections. Line threads only mark
 * cells as changed in each connection; no text is copied until a monitor asks. The listening
 * thread accepts a socket, checks its address and puts it in the map, then wakes the answering
 * thread, which polls a snapshot of the connections and turns a request into one packet of marked
 * cells. Packets are built under the lock but sent outside it. At the end the flag and the wake
 * stop both threads, which are joined before the connections are dropped.
 */
#include "app/TagRemoteCtrl.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "engine/Host.h"
#include "net/MonitorPacket.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

constexpr int kListenBacklog = 10;

// Waits until one of fds is readable (or closed); false when interrupted
// or when timeoutMs (-1: none) passed first.
bool WaitForAny(std::vector<pollfd>& fds, int timeoutMs) {
  for (pollfd& p : fds) p.revents = 0;
  // A timeout gives 0 and an interrupted poll -1, so both come out as false; the callers then go
  // round their loop and test the stop flag again.
  return ::poll(fds.data(), fds.size(), timeoutMs) > 0;
}

// The MONITOR_ALLOW list; entries that are no address or network are logged.
TagAddressFilter AllowFilter(const std::string& list) {
  std::vector<std::string> bad;
  TagAddressFilter filter(list, &bad);
  for (const std::string& entry : bad) WriteLog(Format("MONITOR_ALLOW: '%s' is no address or network", entry.c_str()));
  return filter;
}

}  // namespace

// ---------------------------------------------------------------- connection

TagRemoteConn::TagRemoteConn(int fd, std::string peer, const TagMonitor& table)
    : fd_(fd), peer_(std::move(peer)), lines_(table.LineCount()),
      cells_(static_cast<size_t>(lines_) * kColumnsPerLine) {
  for (int line = 0; line < lines_; ++line) {
    TagCellColorIndexes status = table.GetCellColorIndexes(line, false);
    TagCellColorIndexes user = table.GetCellColorIndexes(line, true);
    for (int col = 0; col < kColumnsPerLine; ++col) {
      TagCellColorIndexes c = col >= kColFirstUser ? user : status;
      cells_[static_cast<size_t>(line * kColumnsPerLine + col)] = {
          1, static_cast<uint8_t>(c.font), static_cast<uint8_t>(c.background)};
    }
  }
}

TagRemoteConn::~TagRemoteConn() { close(fd_); }

void TagRemoteConn::MarkChanged(int line, int col, int font, int background) {
  if (line < 0 || line >= lines_ || col < 0 || col >= kColumnsPerLine) return;
  // Several changes before the next request collapse into one mark with the latest colours; the
  // text is looked up when the packet is built.
  cells_[static_cast<size_t>(line * kColumnsPerLine + col)] = {
      1, static_cast<uint8_t>(font), static_cast<uint8_t>(background)};
}

std::string TagRemoteConn::NextPacket(const TagMonitor& table, const std::string& summary) {
  TagMonitorPacketWriter packet(lines_);
  // Once the packet is full the remaining cells keep their marks and go out with a later answer.
  for (size_t i = 0; i < cells_.size() && !packet.Full(); ++i) {
    CellState& cell = cells_[i];
    if (!cell.changed) continue;
    int line = static_cast<int>(i) / kColumnsPerLine, col = static_cast<int>(i) % kColumnsPerLine;
    // A writer stores the text first and then calls CellChanged, which waits for the server's lock
    // held here. A text stored after this read therefore marks the cell again, and clearing the
    // mark below loses no change.
    packet.AddCell({line, col, cell.font, cell.background, table.GetText(line, col)});
    cell.changed = 0;
  }
  return packet.Finish(summary);
}

// ---------------------------------------------------------------- server

TagRemoteCtrl::TagRemoteCtrl(TagMonitor& table, TagRemoteSettings settings)
    : table_(table), settings_(std::move(settings)), allow_(AllowFilter(settings_.allow)) {
  InitSocketLibrary();
  if (settings_.maxConnections <= 0) return;
  int fd = -1;
  if (InitTcp(settings_.port, &fd, kListenBacklog) != 0) return;
  // Set before the threads start, because the listening thread reads it without the lock.
  listenFd_ = fd;
  WriteTraceLog(Format("hTcpSocket=%d...", listenFd_));
  listenThread_.Start([this] { ListenTcpThread(); });
  answerThread_.Start([this] { RemoteCtrlThread(); });
  WriteTraceLog("MonitorServer Running.");
  ShowConnCount();
}

TagRemoteCtrl::~TagRemoteCtrl() {
  stop_.store(true);
  stopWake_.Signal();
  listenThread_.Join();
  answerThread_.Join();
  {
    std::lock_guard g(lock_);
    connections_.clear();
  }
  WriteTraceLog("~TagRemoteCtrl.");
}

void TagRemoteCtrl::CellChanged(int line, int col, int font, int background) {
  std::lock_guard g(lock_);
  for (auto& [fd, conn] : connections_) conn->MarkChanged(line, col, font, background);
}

void TagRemoteCtrl::SetSummary(const std::string& text) {
  std::lock_guard g(lock_);
  summary_ = text.substr(0, kMonitorSummaryText);
}

std::string TagRemoteCtrl::ConnText() const {
  std::lock_guard g(lock_);
  return connText_;
}

int TagRemoteCtrl::ConnectionCount() const {
  std::lock_guard g(lock_);
  return static_cast<int>(connections_.size());
}

void TagRemoteCtrl::ShowConnCount() {
  std::lock_guard g(lock_);
  int n = static_cast<int>(connections_.size());
  connText_ = Format(settings_.english ? "MonitorServer Running, Conn Num: %d" : "远程监控服务已经启动, 当前连接数: %d", n);
}

void TagRemoteCtrl::ListenTcpThread() {
  WriteTraceLog(Format("TagRemoteCtrl::ListenTcpThread(hd=%d)...", listenFd_));
  std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {stopWake_.Fd(), POLLIN, 0}};
  while (!stop_.load()) {
    if (!WaitForAny(fds, stopWake_.PollTimeoutMs()) || !(fds[0].revents & POLLIN)) continue;
    std::string peer;
    int fd = AcceptConnection(listenFd_, &peer);
    WriteTraceLog(Format("ListenConnect(hd=%d, ip=%s)...", fd, peer.c_str()));
    if (fd >= 0) Admit(fd, peer);
  }
  close(listenFd_);
  WriteTraceLog("TagRemoteCtrl::ListenTcpThread() End.");
}

void TagRemoteCtrl::Admit(int fd, const std::string& peer) {
  WriteTraceLog(peer);
  // Caller numbers and line activity are shown only to allowed addresses.
  if (!allow_.Allows(peer)) {
    close(fd);
    WriteLog(Format("Monitor Refused: %s (not in MONITOR_ALLOW)", peer.c_str()));
    return;
  }
  // The old descriptor is only noted here, since Remove takes the same non-recursive lock itself.
  int old = -1;
  {
    std::lock_guard g(lock_);
    for (auto& [other, conn] : connections_) {
      if (conn->peer() == peer) old = other;
    }
  }
  // A monitor that reconnects replaces its old connection.
  if (old >= 0) Remove(old);
  bool admitted = false;
  {
    std::lock_guard g(lock_);
    // The limit is tested after the old connection has left the map, so with a limit of 1 a
    // monitor can still reconnect from its own address.
    if (!connections_.count(fd) && static_cast<int>(connections_.size()) < settings_.maxConnections) {
      connections_[fd] = std::make_shared<TagRemoteConn>(fd, peer, table_);
      admitted = true;
    }
  }
  if (!admitted) close(fd);
  // The poll under way does not include the new socket; the wake makes the answering thread take a
  // new snapshot.
  if (admitted) connsWake_.Signal();
  ShowConnCount();
  if (admitted) WriteTraceLog(Format("Monitor Conneted: %s, hd=%d", peer.c_str(), fd));
}

void TagRemoteCtrl::Remove(int fd) {
  std::string peer;
  {
    std::lock_guard g(lock_);
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    peer = it->second->peer();
    connections_.erase(it);
  }
  WriteTraceLog(Format("Monitor Disconneted: %s", peer.c_str()));
  ShowConnCount();
}

std::vector<std::shared_ptr<TagRemoteConn>> TagRemoteCtrl::Snapshot() {
  std::lock_guard g(lock_);
  std::vector<std::shared_ptr<TagRemoteConn>> snapshot;
  for (auto& [fd, conn] : connections_) snapshot.push_back(conn);
  return snapshot;
}

void TagRemoteCtrl::RemoteCtrlThread() {
  WriteTraceLog("RemoteCtrlThread()...");
  // Sleeps until a request, a closed connection, a new connection or the
  // stop: the server costs nothing while no monitor asks.
  while (!stop_.load()) {
    // Cleared before the snapshot: a connection admitted after it signals again and ends the next
    // poll. In the reverse order that signal could be wiped and the monitor left unanswered.
    connsWake_.Clear();
    std::vector<std::shared_ptr<TagRemoteConn>> snapshot = Snapshot();
    std::vector<pollfd> fds{{stopWake_.Fd(), POLLIN, 0}, {connsWake_.Fd(), POLLIN, 0}};
    for (const std::shared_ptr<TagRemoteConn>& conn : snapshot) fds.push_back({conn->fd(), POLLIN, 0});
    // A wake without a descriptor (-1 never wins over a pace) makes it look again.
    if (!WaitForAny(fds, std::max(stopWake_.PollTimeoutMs(), connsWake_.PollTimeoutMs()))) continue;
    for (size_t i = 0; i < snapshot.size(); ++i) {
      TagRemoteConn& conn = *snapshot[i];
      // Two wake descriptors come first, so connection 0 is at fds[2]. Any event counts, because
      // poll also reports hang-ups and errors that were not asked for.
      if (fds[i + 2].revents == 0) continue;
      if (!Serve(conn)) conn.MarkDead();
      // Tested apart from Serve's result, because a failed send marks the connection dead while
      // Serve still returns true. If an admission has already replaced it, Remove finds nothing:
      // the snapshot keeps the socket open, so its number cannot belong to a newer connection.
      if (!conn.Alive()) Remove(conn.fd());
    }
  }
  WriteTraceLog("RemoteCtrlThread() End.");
}

bool TagRemoteCtrl::Serve(TagRemoteConn& conn) {
  int32_t ready = IsRemoteAns(conn.fd());
  if (ready == 0) return true;
  if (ready < 0) return false;
  TagMonitorRead read = ReadMonitorRequest(conn.fd());
  if (read == TagMonitorRead::kDead) return false;
  if (read == TagMonitorRead::kRequest) SendUpdates(conn);
  return true;
}

void TagRemoteCtrl::SendUpdates(TagRemoteConn& conn) {
  std::string packet;
  {
    std::lock_guard g(lock_);
    packet = conn.NextPacket(table_, summary_);
  }
  // A short send counts as a failure too. The marks were cleared when the packet was built, so the
  // connection is given up; a new one starts with every cell marked.
  if (SendBytes(conn.fd(), packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) conn.MarkDead();
}

}  // namespace vz
