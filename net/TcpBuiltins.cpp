// TCP built-ins of scripts: connecting, listening, accepting, reading,
// writing and closing. Every handle must be one the script opened.
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

#include "engine/Host.h"
#include "net/NetBuiltin.h"
#include "net/NetBuiltins.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

// Connecting polls every 80 ms up to the script's time-out.
constexpr int kConnectPollMs = 80;
// What TcpRead receives when the buffer variable holds no text.
constexpr int kDefaultReadSize = 5119;

// TcpOpen(host, port, seconds, var handle)
class TagTcpOpen final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    Arg(3).SetInt(-2);
    int fd = -1;
    int32_t r = TcpConnect(&fd, TextFormArg(0), IntArg(1), IntArg(2), kConnectPollMs, [this] { return Ending(); });
    if (r < 0) {
      WriteLog("TagTcpOpen: Err");
      return r;
    }
    if (fd < 0) {
      Arg(3).SetInt(-1);
      return -1;
    }
    Sockets().Add(fd, TagSocketTable::kTcp);
    WriteLog(Format("TagTcpOpen: hd=0x%x).", fd));
    Arg(3).SetInt(fd);
    return fd;
  }
};

// TcpServer(port, backlog, var handle)
class TagTcpServer final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    int fd = -1;
    int backlog = IntArg(1) <= 0 ? 1 : IntArg(1);
    if (InitTcp(IntArg(0), &fd, backlog) != 0) fd = -1;
    if (fd >= 0) Sockets().Add(fd, TagSocketTable::kTcp);
    Arg(2).SetInt(fd);
    return fd;
  }
};

// TcpAccept(listening handle, var handle, var address): never waits.
class TagTcpAccept final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    int listenFd = IntArg(0);
    int fd = -1;
    if (Sockets().Has(listenFd, TagSocketTable::kTcp) && IsRemoteAns(listenFd) > 0) {
      WriteRawLog("TcpAccept: IsRemoteAns()>0.");
      std::string address;
      fd = AcceptConnection(listenFd, &address);
      if (fd >= 0) {
        Sockets().Add(fd, TagSocketTable::kTcp);
        Arg(2).SetText(address);
      }
    }
    Arg(1).SetInt(fd);
    return fd;
  }
};

// TcpTest(handle, var ready)
class TagTcpTest final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    int fd = IntArg(0);
    int32_t r = Sockets().Has(fd) ? IsRemoteAns(fd) : -1;
    if (r < 0) WriteLog(Format("TcpTest(hd=0x%x): %d", fd, r));
    Arg(1).SetInt(r);
    return r;
  }
};

// TcpRead(handle, var buffer, var count): one receive of at most the
// buffer's length (5119 bytes when it holds no text).
class TagTcpRead final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    TagVar& buffer = Arg(1);
    if (buffer.isConst) return -100;
    int fd = IntArg(0);
    size_t size = buffer.IsText() && !buffer.text().empty() ? buffer.text().size() : kDefaultReadSize;
    WriteTraceLog(Format("TcpRead(hd=0x%x, size=%d)...", fd, static_cast<int>(size)));
    int32_t n = Receive(fd, size, buffer);
    WriteTraceLog(Format("TcpRead(): %d", n));
    Arg(2).SetInt(n);
    return n;
  }

 private:
  int32_t Receive(int fd, size_t size, TagVar& buffer) {
    if (!Sockets().Has(fd)) return -1;
    // A connecting socket never blocks; an accepted one waits for data, but
    // gives way when the script is being ended.
    if (!IsNonBlocking(fd) && WaitUntilReadable(fd) < 0) return -1;
    std::string data(size, '\0');
    ssize_t n = recv(fd, data.data(), size, 0);
    if (n < 0) WriteLog(Format("WSAGetLastError(): %d", errno));
    if (n > 0) buffer.SetText(std::string_view(data.data(), static_cast<size_t>(n)));
    return static_cast<int32_t>(n);
  }
  static bool IsNonBlocking(int fd);
};

bool TagTcpRead::IsNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

// TcpWrite(handle, data, length, var sent): length 0 or less sends the
// whole text; length + 1 includes the terminating zero.
class TagTcpWrite final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    if (!IsText(1)) return -100;
    const std::string& data = TextArg(1);
    int32_t length = IntArg(2);
    if (length > static_cast<int32_t>(data.size()) + 1) return -100;
    size_t count = length <= 0 ? data.size() : static_cast<size_t>(length);
    int fd = IntArg(0);
    WriteTraceLog(Format("TcpWrite(hd=0x%x, len=%d)...", fd, static_cast<int>(count)));
    // c_str(): the byte after the text is its terminating zero.
    int32_t sent = Sockets().Has(fd) ? static_cast<int32_t>(SendBytes(fd, data.c_str(), count)) : -1;
    WriteTraceLog(Format("TcpWrite(): %d", sent));
    Arg(3).SetInt(sent);
    return sent;
  }
};

// TcpClose(var handle)
class TagTcpClose final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    int fd = IntArg(0);
    WriteLog(Format("TcpClose(0x%x)", fd));
    if (!Sockets().Has(fd, TagSocketTable::kTcp)) return -1;
    Sockets().Close(fd);
    Arg(0).SetInt(-1);
    return 0;
  }
};

class TagTcpCloseAll final : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;
  int32_t run() override {
    Sockets().CloseAll(TagSocketTable::kTcp);
    return 0;
  }
};

const TagBuiltinEntry kTcpBuiltins[] = {
    {"TcpOpen(", Make<TagTcpOpen>},   {"TcpServer(", Make<TagTcpServer>}, {"TcpAccept(", Make<TagTcpAccept>},
    {"TcpTest(", Make<TagTcpTest>},   {"TcpRead(", Make<TagTcpRead>},     {"TcpWrite(", Make<TagTcpWrite>},
    {"TcpClose(", Make<TagTcpClose>}, {"TcpCloseAll(", Make<TagTcpCloseAll>},
};

}  // namespace

void RegisterTcpBuiltins() { RegisterBuiltins(kTcpBuiltins); }

}  // namespace vz
