/*
 * Wraps IPv4 socket calls in small steps with numeric results, reporting failures by log or
 * message box. The readiness tests all go through WaitFor, which differs only in event and wait
 * time. Listening runs from OpenSocketOrReport through BindAnyOrReport to listen, and a failing
 * step closes the socket. Connecting is a state machine in TagConnector, which TcpConnect repeats
 * until it succeeds, fails, times out or is told to end.
 */
#include "net/SocketUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/Host.h"

namespace vz {

namespace {

std::atomic<bool> socketLibraryStarted{false};

// Version 2.2 of the socket library, as the start-up log line reports it.
constexpr int kSocketVersion = 0x202;

int32_t WaitFor(int fd, short events, const timespec& wait) {
  // ppoll skips negative descriptors and would merely wait and report 0, hiding the error.
  if (fd < 0) return -1;
  pollfd p{fd, events, 0};
  int n = ppoll(&p, 1, &wait, nullptr);
  // ppoll counts a descriptor that is not open as ready, so it has to be turned into an error
  // here.
  if (n > 0 && (p.revents & POLLNVAL)) return -1;
  return n;
}

constexpr timespec kTwentyMicroseconds{0, 20000};

// Returns the first IPv4 result and, when canonical is given, the official name. The address is
// copied out before the list is freed.
std::optional<in_addr> FirstAddress(const char* name, std::string* canonical) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = canonical ? AI_CANONNAME : 0;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  in_addr a = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  if (canonical && found->ai_canonname) *canonical = found->ai_canonname;
  freeaddrinfo(found);
  return a;
}

int NewTcpSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

}  // namespace

void InitSocketLibrary() {
  // exchange lets one caller through even when several threads arrive together.
  if (socketLibraryStarted.exchange(true)) return;
  WriteRawLog(Format("WSAStartup(WINSOCK_VERSION=0x%x)", kSocketVersion));
  WriteRawLog("WSAStartup OK.");
}

int32_t IsRemoteAns(int fd) { return WaitFor(fd, POLLIN, kTwentyMicroseconds); }

int32_t IsRemoteWritable(int fd) { return WaitFor(fd, POLLOUT, kTwentyMicroseconds); }

int32_t WaitReadable(int fd, int timeoutMs) {
  // Splits the time into seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
  timespec wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  return WaitFor(fd, POLLIN, wait);
}

int OpenSocketOrReport(int type) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) Shell().ShowMessage("InitTcp: socket()...", Format("Error #%d occurred while creating socket!!", errno));
  return s < 0 ? -3 : s;
}

int32_t BindAnyOrReport(int s, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
  // Saved first, since close may change errno.
  int error = errno;
  close(s);
  Shell().ShowMessage("Server: bind()...", Format("Error #%d occurred while bind socket! port=[%d]", error, port));
  return -4;
}

int32_t InitTcp(int port, int* fd, int backlog) {
  WriteRawLog(Format("InitTcp(port=%d, maxListen=%d)", port, backlog));
  int s = OpenSocketOrReport(SOCK_STREAM);
  if (s < 0) return s;
  WriteRawLog(Format("socket() OK. hd=%d", s));
  // A port whose earlier connections linger in TIME_WAIT can be listened on
  // again at once (a reloaded script reopens its port); two listeners on one
  // port are still refused.
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // BindAnyOrReport has already closed s on failure, so closing it again here could hit a reused
  // number.
  if (int32_t r = BindAnyOrReport(s, port); r != 0) return r;
  WriteRawLog("bind() OK.");
  if (listen(s, backlog) != 0) {
    int error = errno;
    close(s);
    Shell().ShowMessage("InitTcp", Format("Error #%d occurred while lisent() socket!!", error));
    return -5;
  }
  WriteRawLog("listen() OK.");
  *fd = s;
  return 0;
}

int AcceptConnection(int listenFd, std::string* address) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // The new socket does not inherit O_NONBLOCK from the listener on Linux, so reads on it block.
  int s = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (s < 0) {
    WriteLog("accept(): INVALID_SOCKET.");
    WriteLog(Format("Error #%d occurred while accept() socket!!", errno));
    return -1;
  }
  *address = DottedAddress(peer.sin_addr);
  WriteLog(Format("remoteAddr: '%s:%d'", address->c_str(), ntohs(peer.sin_port)));
  WriteLog(Format("accept(): OK, subSkt=0x%x.", s));
  return s;
}

std::optional<in_addr> ResolveHost(const std::string& host) {
  in_addr a{};
  // A dotted address is returned without any name lookup.
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return a;
  std::string official;
  if (!FirstAddress(host.c_str(), &official)) {
    WriteLog(Format("IpAddr Err1: %s", host.c_str()));
    return std::nullopt;
  }
  auto again = FirstAddress(official.empty() ? host.c_str() : official.c_str(), nullptr);
  if (!again) WriteLog(Format("IpAddr Err2: %s", host.c_str()));
  return again;
}

void TagConnector::Cancel() {
  if (pending_ >= 0) close(pending_);
  pending_ = -1;
}

// With nothing pending, a call looks up the host and starts connecting; later calls only check
// that socket and ignore host and port.
int32_t TagConnector::Step(int* sock, const std::string& host, int port) {
  if (*sock >= 0) {
    close(*sock);
    *sock = -1;
  }
  if (pending_ >= 0) {
    int ready = IsRemoteWritable(pending_);
    if (ready == 0) return 0;
    int error = 0;
    socklen_t len = sizeof error;
    // A failed connect also makes the socket writable, so SO_ERROR tells success from failure.
    if (ready < 0 || getsockopt(pending_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      Cancel();
      return -5;
    }
    *sock = pending_;
    pending_ = -1;
    return 1;
  }
  auto address = ResolveHost(host);
  if (!address) return -2;
  int s = NewTcpSocket();
  if (s < 0) {
    WriteLog(Format("socket()Error, isTcpInited=%d, WSAGetLastError=%d", socketLibraryStarted.load() ? 1 : 0, errno));
    // Cleared so that InitSocketLibrary does not return at its check before the second try.
    socketLibraryStarted.store(false);
    InitSocketLibrary();
    s = NewTcpSocket();
    if (s < 0) {
      WriteLog(Format("Re: socket()Error, isTcpInited=%d, WSAGetLastError=%d", 1, errno));
      return -3;
    }
  }
  // Makes connect return at once with EINPROGRESS. The flag stays set on the socket the caller
  // receives.
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr = *address;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(s);
    return -5;
  }
  // Even a connect that succeeded at once is reported by the next call, which finds the socket
  // writable.
  pending_ = s;
  return 0;
}

int32_t TcpConnect(int* sock, const std::string& host, int port, int seconds, int pollMs,
                   const std::function<bool()>& ending) {
  TagConnector connector;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int32_t r = connector.Step(sock, host, port);
    if (r != 0) return r == 1 ? 0 : r;
    // The connector's destructor closes the pending socket. The result is also 0 here, so callers
    // that pass ending must check *sock.
    if (ending && ending()) return 0;
    // Checked after the step, so at least one attempt is made even with 0 seconds. A slow name
    // lookup inside the step can overrun the limit.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) {
      connector.Cancel();
      WriteLog(Format("TcpConnect Timeout: %s:%d, sec=%d", host.c_str(), port, seconds));
      return -9;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

std::string DottedAddress(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Makes one send call, which may take fewer than n bytes; callers compare the result with n.
ssize_t SendBytes(int fd, const void* data, size_t n, int flags) {
  return send(fd, data, n, flags | MSG_NOSIGNAL);
}

}  // namespace vz
