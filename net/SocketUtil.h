// Socket utilities shared by the TCP and UDP built-ins, the HTTP client and
// server and the remote monitor server.
//
// A handle a script sees is the socket's file descriptor. Everything here is
// IPv4 and may be called from any thread; nothing keeps state between calls
// except the connect step, whose state the caller owns.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vz {

// Starts the socket library once for the process (logs the two raw-trace
// lines the first time). Idempotent and safe from any thread.
void InitSocketLibrary();

// Readiness tests with a 20 microsecond wait: above 0 ready (for reading:
// data, a closed peer or a pending connection), 0 not ready, negative error.
int32_t IsRemoteAns(int fd);
int32_t IsRemoteWritable(int fd);
// Waits until fd is readable, at most timeoutMs; the same results.
int32_t WaitReadable(int fd, int timeoutMs);

// A new IPv4 socket of the type (SOCK_STREAM, SOCK_DGRAM): the socket, or
// -3 after the error box.
int OpenSocketOrReport(int type);
// Binds s to port on every local address: 0, or -4 after closing s and
// showing the error box.
int32_t BindAnyOrReport(int s, int port);

// A TCP socket bound to port on every local address and listening with the
// backlog. Returns 0 and the socket in *fd, or -3 (socket), -4 (bind),
// -5 (listen), each after an error box.
int32_t InitTcp(int port, int* fd, int backlog);

// Accepts one connection: the new socket, with the peer's dotted address in
// *address; -1 when accepting failed.
int AcceptConnection(int listenFd, std::string* address);

// The dotted address itself, else the name looked up (and its official name
// looked up again). nullopt when the lookup fails (logged).
std::optional<in_addr> ResolveHost(const std::string& host);

// The connect step, called repeatedly until it returns non-zero: 1
// connected (the socket moved into *sock), -2 lookup failed, -3 no socket,
// -5 refused; 0 still connecting. A socket already in *sock is closed first.
class TagConnector {
 public:
  TagConnector() = default;
  TagConnector(const TagConnector&) = delete;
  TagConnector& operator=(const TagConnector&) = delete;
  ~TagConnector() { Cancel(); }

  int32_t Step(int* sock, const std::string& host, int port);
  // Closes the pending socket, if any.
  void Cancel();

 private:
  int pending_ = -1;
};

// Runs the connect step every pollMs until it ends or `seconds` have
// passed: 0 with the connected socket in *sock, the step's negative code,
// or -9 on time-out. Returns 0 with *sock at -1 when ending() turns true.
int32_t TcpConnect(int* sock, const std::string& host, int port, int seconds, int pollMs,
                   const std::function<bool()>& ending);

// The dotted form of an IPv4 address.
std::string DottedAddress(const in_addr& a);

// Sends without raising SIGPIPE on a closed peer.
ssize_t SendBytes(int fd, const void* data, size_t n, int flags = 0);

}  // namespace vz
