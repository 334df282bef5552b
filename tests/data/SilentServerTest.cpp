// Servers that accept the connection and never answer: DbOpen gives up
// within a bounded time, fails with -2, and the script goes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "DataScript.h"
#include "lines/TagRunCfg.h"

namespace vz::test {
namespace {

// A listening socket on 127.0.0.1 that nobody ever accepts from: the kernel
// completes the TCP handshake, then nothing is ever said.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

TEST(SilentServer, DbOpenGivesUpInBoundedTime) {
  SetDbMaxConn(0);
  LogScope logs;
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  std::string hostPort = "127.0.0.1:" + std::to_string(silent.port());
  struct Case {
    int type;
    const char* name;
  } cases[] = {{5, "MySQL"}, {7, "maker's API"}, {1, "SQL Server"}};
  for (const Case& c : cases) {
    TempDir dir;
    auto start = std::chrono::steady_clock::now();
    DataScript s(dir, "h = 3;\nr = DbOpen(" + std::to_string(c.type) + ", \"" + hostPort +
                          "\", \"u\", \"pw\", \"@D/silent\", h);\nafter = 1;\n");
    ASSERT_TRUE(s.Run());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(s.Int("r"), -2) << c.name;
    EXPECT_EQ(s.Int("after"), 1) << c.name << ": the line keeps running";
    // The clients give up after 10 s; a generous bound for a loaded machine.
    EXPECT_LT(seconds, 60.0) << c.name;
  }
}

}  // namespace
}  // namespace vz::test
