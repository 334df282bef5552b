// Runs `vuzir --headless` as systemd would run vuzir.service: a datagram
// socket in NOTIFY_SOCKET receives what the platform reports (the protocol
// of sd_notify and systemd-notify).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::Platform;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The receiving end of the notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }
  // The next datagram, or "" when none came within the time.
  std::string Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return "";
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  // Receives until a datagram holds the text; returns that datagram, or ""
  // after 60 seconds.
  std::string ReceiveHolding(const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      std::string m = Receive(100);
      if (m.find(text) != std::string::npos) return m;
    }
    return "";
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

constexpr int kLines = 4;

TEST(ServiceNotify, ReadyAfterEveryLineIsLoadedThenWatchdogPingsThenStopping) {
  TempDir dir;
  // Level 3 copies the trace entries of each load into RawLog.txt.
  WriteFile(dir / "VuZirRun.cfg",
            "VIR_LINES_NUM = 4\nIS_WRITE_LOG = 3\nDISP_DELAY = 100\nLOAD_DELAY = 5\nSOUND_DEVICE = null\n"
            "LANGUAGE_TYPE = EN\n0-3 = idle.nvs\n");
  WriteFile(dir / "idle.nvs", "Sleep(0.2);\n");
  NotifySocket notify(dir / "notify.sock");
  ASSERT_TRUE(notify.bound());
  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()},
                 {"NOTIFY_SOCKET=" + dir / "notify.sock", "WATCHDOG_USEC=5000000"});
  ASSERT_TRUE(vuzir.spawned());

  std::string ready = notify.ReceiveHolding("READY=1");
  ASSERT_FALSE(ready.empty()) << vuzir.Err();
  std::string raw = ReadFile(dir / "RawLog.txt");
  for (int line = 0; line < kLines; ++line) {
    EXPECT_NE(raw.find(std::to_string(line) + ": new TagTelBasic(idle.nvs) OK."), std::string::npos)
        << "line " << line << " not loaded before READY=1";
  }
  EXPECT_NE(ready.find("STATUS=Lines:4:"), std::string::npos) << ready;

  for (int ping = 0; ping < 2; ++ping) EXPECT_EQ(notify.ReceiveHolding("WATCHDOG=1"), "WATCHDOG=1");

  vuzir.Signal(SIGTERM);
  EXPECT_EQ(notify.ReceiveHolding("STOPPING=1"), "STOPPING=1");
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

TEST(ServiceNotify, FailedStartStillReportsReadyWithTheReason) {
  TempDir dir;  // no VuZirRun.cfg: the line drive cannot start
  NotifySocket notify(dir / "notify.sock");
  ASSERT_TRUE(notify.bound());
  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()},
                 {"NOTIFY_SOCKET=" + dir / "notify.sock"});
  std::string ready = notify.ReceiveHolding("READY=1");
  EXPECT_NE(ready.find("STATUS=初始化系统失败: 返回值=-100"), std::string::npos) << ready;
  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

}  // namespace
}  // namespace vz
