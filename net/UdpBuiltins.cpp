// UDP built-ins of scripts. Their sockets are in the script's socket table
// like TCP sockets, so a script can only use and close its own.
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/NetBuiltin.h"
#include "net/NetBuiltins.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

// Receive buffer of a UDP socket: 1 MiB.
constexpr int kUdpReceiveBuffer = 1048576;
// The largest datagram UdpRecv takes.
constexpr size_t kMaxDatagram = 10240;

// Returns the bound socket, -3 (socket) or -4 (bind).
int32_t OpenUdp(int port) {
  int s = OpenSocketOrReport(SOCK_DGRAM);
  if (s < 0) return s;
  int size = kUdpReceiveBuffer;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int32_t bound = BindAnyOrReport(s, port);
  return bound == 0 ? s : bound;
}

class TagUdpBuiltin : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;

 protected:
  bool IsOwnUdp(int fd) const { return Sockets().Has(fd, TagSocketTable::kUdp); }
};

// UdpOpen(port): the socket or a negative code.
class TagUdpOpen final : public TagUdpBuiltin {
 public:
  using TagUdpBuiltin::TagUdpBuiltin;
  int32_t run() override {
    InitSocketLibrary();
    int32_t fd = OpenUdp(IntArg(0));
    if (fd >= 0) Sockets().Add(fd, TagSocketTable::kUdp);
    return fd;
  }
};

// UdpSend(handle, address, port, data): the bytes sent or a negative code.
class TagUdpSend final : public TagUdpBuiltin {
 public:
  using TagUdpBuiltin::TagUdpBuiltin;
  int32_t run() override {
    if (!IsText(3) || TextArg(3).empty()) return -100;
    if (!IsText(1)) return -200;
    int fd = IntArg(0);
    if (!IsOwnUdp(fd)) return -1;
    auto address = ResolveHost(TextArg(1));
    if (!address) return -2;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(IntArg(2)));
    to.sin_addr = *address;
    const std::string& data = TextArg(3);
    return static_cast<int32_t>(
        sendto(fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to));
  }
};

// UdpRecv(handle, var address, var port, var data): waits for one datagram.
class TagUdpRecv final : public TagUdpBuiltin {
 public:
  using TagUdpBuiltin::TagUdpBuiltin;
  int32_t run() override {
    int fd = IntArg(0);
    if (!IsOwnUdp(fd) || WaitUntilReadable(fd) < 0) return -1;
    std::string data(kMaxDatagram, '\0');
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n > 0) {
      Arg(3).SetText(std::string_view(data.data(), static_cast<size_t>(n)));
      Arg(1).SetText(DottedAddress(from.sin_addr));
      Arg(2).SetInt(ntohs(from.sin_port));
    }
    return static_cast<int32_t>(n);
  }
};

class TagUdpTest final : public TagUdpBuiltin {
 public:
  using TagUdpBuiltin::TagUdpBuiltin;
  int32_t run() override { return IsOwnUdp(IntArg(0)) ? IsRemoteAns(IntArg(0)) : -1; }
};

class TagUdpClose final : public TagUdpBuiltin {
 public:
  using TagUdpBuiltin::TagUdpBuiltin;
  int32_t run() override { return IsOwnUdp(IntArg(0)) && Sockets().Close(IntArg(0)) ? 0 : -1; }
};

const TagBuiltinEntry kUdpBuiltins[] = {
    {"UdpOpen(", Make<TagUdpOpen>}, {"UdpSend(", Make<TagUdpSend>},   {"UdpRecv(", Make<TagUdpRecv>},
    {"UdpTest(", Make<TagUdpTest>}, {"UdpClose(", Make<TagUdpClose>},
};

}  // namespace

void RegisterUdpBuiltins() { RegisterBuiltins(kUdpBuiltins); }

}  // namespace vz
