// The remote monitor server against monitors connected by the test:
// packets byte for byte, changed cells only, the packet limit, short
// requests, MONITOR_ALLOW and MONITOR_MAX_CONN.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "app/TagRemoteCtrl.h"
#include "net/MonitorClient.h"
#include "net/MonitorPacket.h"
#include "platform/Clock.h"
#include "support/PlatformProcess.h"
#include "support/Loopback.h"

namespace vz::test {
namespace {

// A monitor connection from a chosen loopback address; raw bytes can be
// sent on its socket besides whole requests.
class Monitor {
 public:
  Monitor(int port, const char* from = "127.0.0.1") : fd_(ConnectFrom(from, port)) {
    if (fd_ >= 0) client_.Attach(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  std::optional<std::string> Read(int timeoutMs = 10000) { return client_.ReadPacket(timeoutMs); }
  std::optional<std::string> Ask() { return client_.RequestPacket(10000); }
  // True when the server closed the connection within the time.
  bool ClosedByServer(int timeoutMs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    char c;
    return poll(&p, 1, timeoutMs) > 0 && recv(fd_, &c, 1, 0) <= 0;
  }

 private:
  int fd_;
  TagMonitorClient client_;
};

// The packet as the protocol lays it out, written out by hand.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  return s;
}
std::string Record(int line, int col, int font, int background, const std::string& text) {
  return Le(static_cast<uint32_t>(line), 2) + static_cast<char>(col) + static_cast<char>(font) +
         static_cast<char>(background) + text + '\0';
}
std::string Packet(int lines, const std::string& records, const std::string& summary) {
  std::string body = Le(static_cast<uint32_t>(lines), 2) + records + Record(-1, 255, 0, 0, summary);
  return Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// Records for every cell of the table in order, as the table holds them now.
std::string AllCells(const TagMonitor& table) {
  std::string records;
  for (int line = 0; line < table.LineCount(); ++line) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      TagCellColorIndexes c = table.GetCellColorIndexes(line, col >= kColFirstUser);
      records += Record(line, col, c.font, c.background, table.GetText(line, col).substr(0, 40));
    }
  }
  return records;
}

TagRemoteSettings Settings(int port, int maxConnections, const char* allow = "127.0.0.1") {
  TagRemoteSettings s;
  s.port = port;
  s.maxConnections = maxConnections;
  s.allow = allow;
  s.english = true;
  return s;
}

TEST(RemoteCtrl, WholeTableFirstThenOnlyChangedCellsForEachMonitor) {
  TagMonitor table(2);
  table.SetText(0, kColLine, "0 : V0");
  table.SetText(1, kColLine, "1 : V1");
  table.SetText(1, kColScript, "a.nvs");
  int port = FreePort();
  TagRemoteCtrl server(table, Settings(port, 2, "127.0.0.0/8"));
  table.SetCellListener(&server);
  ASSERT_TRUE(server.Listening());
  EXPECT_EQ(server.ConnText(), "MonitorServer Running, Conn Num: 0");
  server.SetSummary("Connected:0.0: Ex:0.0, In:0, Vir:0, Ip:0.0");

  Monitor a(port), b(port, "127.0.0.2");
  ASSERT_TRUE(a.connected() && b.connected());
  ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 2; }));
  EXPECT_EQ(server.ConnText(), "MonitorServer Running, Conn Num: 2");
  const std::string summary = "Connected:0.0: Ex:0.0, In:0, Vir:0, Ip:0.0";
  EXPECT_EQ(a.Ask(), Packet(2, AllCells(table), summary));

  // Changes reach both monitors: b has not asked yet, so it gets them with the whole table.
  table.SetText(0, 6, "user text");
  table.SetText(1, kColKeys, std::string(50, '7'));  // cut to 40 bytes
  EXPECT_EQ(b.Ask(), Packet(2, AllCells(table), summary));
  // User colours travel with the next user text.
  table.SetUserColors(0, 4, 14);
  table.SetText(0, 6, "coloured");
  TagCellColorIndexes keys = table.GetCellColorIndexes(1, false);
  EXPECT_EQ(a.Ask(), Packet(2, Record(0, 6, 4, 14, "coloured") +
                                   Record(1, kColKeys, keys.font, keys.background, std::string(40, '7')),
                            summary));
  EXPECT_EQ(b.Ask(), Packet(2, Record(0, 6, 4, 14, "coloured"), summary));
  // Nothing changed since: just the header and the end record, byte for byte.
  server.SetSummary("S");
  EXPECT_EQ(a.Ask(), std::string("\x09\x00\x00\x00\x02\x00\xff\xff\xff\x00\x00S\x00", 13));
  EXPECT_EQ(b.Ask(), std::string("\x09\x00\x00\x00\x02\x00\xff\xff\xff\x00\x00S\x00", 13));
  table.SetCellListener(nullptr);
}

TEST(RemoteCtrl, LargeTablesTravelInPacketsNearTheLimit) {
  TagMonitor table(100);
  for (int line = 0; line < 100; ++line) {
    for (int col = 0; col < kColumnsPerLine; ++col) table.SetText(line, col, std::string(45, 'a' + col));
  }
  int port = FreePort();
  TagRemoteCtrl server(table, Settings(port, 1));
  Monitor m(port);
  ASSERT_TRUE(m.connected());
  // Every record is 46 bytes: the one that passes 24999 bytes is the 544th.
  std::vector<size_t> counts;
  for (int i = 0; i < 3; ++i) {
    std::optional<std::string> p = m.Ask();
    ASSERT_TRUE(p);
    EXPECT_LE(p->size(), kMonitorPacketLimit + 46 + 6);
    auto update = ParseMonitorPacket(std::string_view(*p).substr(4));
    ASSERT_TRUE(update);
    counts.push_back(update->cells.size());
    if (i == 1) {
      EXPECT_EQ(update->cells.front().line, 68);  // cell 544 is line 68, column 0
      EXPECT_EQ(update->cells.front().column, 0);
    }
  }
  EXPECT_EQ(counts, (std::vector<size_t>{544, 256, 0}));
}

TEST(RemoteCtrl, ShortReadsAreNoRequest) {
  TagMonitor table(1);
  int port = FreePort();
  TagRemoteCtrl server(table, Settings(port, 1));
  Monitor m(port);
  ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
  m.Send("12");
  SleepMs(300);
  m.Send("345");
  EXPECT_FALSE(m.Read(600)) << "a request split in 2 and 3 bytes was answered";
  EXPECT_TRUE(m.Ask());
}

TEST(RemoteCtrl, AllowListAndConnectionLimit) {
  TagMonitor table(1);
  {
    int port = FreePort();
    TagRemoteCtrl server(table, Settings(port, 2, "10.9.9.0/24"));
    Monitor outsider(port);
    ASSERT_TRUE(outsider.connected());
    EXPECT_TRUE(outsider.ClosedByServer());
    EXPECT_EQ(server.ConnectionCount(), 0);
  }
  {
    int port = FreePort();
    TagRemoteCtrl server(table, Settings(port, 1, "127.0.0.0/8"));
    Monitor first(port);
    ASSERT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));
    Monitor other(port, "127.0.0.2");
    EXPECT_TRUE(other.ClosedByServer());  // over the limit
    Monitor again(port);                  // the same address replaces the first
    EXPECT_TRUE(first.ClosedByServer());
    EXPECT_TRUE(again.Ask());
    EXPECT_EQ(server.ConnectionCount(), 1);
  }
  {
    int port = FreePort();
    TagRemoteCtrl server(table, Settings(port, 0));
    EXPECT_FALSE(server.Listening());
    EXPECT_FALSE(Monitor(port).connected());
  }
}

}  // namespace
}  // namespace vz::test
