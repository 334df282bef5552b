// HTTP built-ins of scripts: the client exchange Http and the small server
// HttpServerOpen, HttpServerRecv, HttpServerSend, HttpServerClose.
#include <sys/socket.h>

#include "engine/Host.h"
#include "net/HttpClient.h"
#include "net/HttpServer.h"
#include "net/NetBuiltin.h"
#include "net/NetBuiltins.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

constexpr int kHttpBacklog = 10;
// A response the client does not take ends after this long.
constexpr int kSendTimeoutSeconds = 20;

class TagHttpBuiltin : public TagNetBuiltin {
 public:
  using TagNetBuiltin::TagNetBuiltin;

 protected:
  // The test captures this, so it may be used only while the built-in object lives. Here it is
  // handed straight to the receive calls of the same run(), which ask it between their waits.
  TagEndingTest EndingTest() const {
    return [this] { return Ending(); };
  }
  // Asks for the kTcp kind, so a listening socket, added as kHttpListener, does not pass.
  // HttpServerSend therefore refuses a listener, and HttpServerRecv has to test for one
  // separately.
  bool IsOwnConnection(int fd) const { return Sockets().Has(fd, TagSocketTable::kTcp); }
};

// Http(method, URL, body, content type, var response, var head)
class TagHttp final : public TagHttpBuiltin {
 public:
  using TagHttpBuiltin::TagHttpBuiltin;
  int32_t run() override {
    std::string body = IsText(2) ? TextArg(2) : std::string();
    TagHttpResponse response;
    // The script gives the method first, HtmlRecv wants the URL first. Both output variables are
    // set whatever the result, so a failed connect leaves them empty instead of holding an earlier
    // response.
    int32_t r = HtmlRecv(TextFormArg(1), TextFormArg(0), body, TextFormArg(3), EndingTest(), &response);
    Arg(4).SetText(response.body);
    Arg(5).SetText(response.head);
    return r;
  }
};

// HttpServerOpen(port): the listening socket or -1.
class TagHttpServerOpen final : public TagHttpBuiltin {
 public:
  using TagHttpBuiltin::TagHttpBuiltin;
  int32_t run() override {
    int fd = -1;
    if (InitTcp(IntArg(0), &fd, kHttpBacklog) != 0) return -1;
    // The socket goes into two tables: Sockets() keeps it for closing, the listener table lets
    // HttpServerRecv on another line recognise it. A failed InitTcp returns before either is
    // touched.
    Sockets().Add(fd, TagSocketTable::kHttpListener);
    AddHttpListener(IntArg(0), fd);
    return fd;
  }
};

// HttpServerRecv(socket, var head, var body, var address): the connection
// to answer on; -1 nothing waiting or receiving failed; -2 the readiness
// test failed.
class TagHttpServerRecv final : public TagHttpBuiltin {
 public:
  using TagHttpBuiltin::TagHttpBuiltin;
  int32_t run() override {
    int fd = IntArg(0);
    bool listener = IsHttpListener(fd);
    if (!listener && !IsOwnConnection(fd)) return -1;
    int32_t ready = IsRemoteAns(fd);
    if (ready <= 0) return ready == 0 ? -1 : -2;
    std::string address;
    // A connection kept open by an earlier response is read again without accepting. Its address
    // then stays empty, and the script's address variable is emptied as well.
    int conn = listener ? Accept(fd, &address) : fd;
    if (conn < 0) return -1;
    Arg(3).SetText(address);
    TagHttpRequest request;
    if (ReceiveRequest(conn, EndingTest(), &request) < 0) {
      // This also closes a kept connection that the script passed in, so after -1 from here its
      // number must not be used again.
      Sockets().Close(conn);
      return -1;
    }
    Arg(1).SetText(request.head);
    Arg(2).SetText(request.body);
    return conn;
  }

 private:
  int Accept(int listenFd, std::string* address) {
    int conn = AcceptConnection(listenFd, address);
    if (conn < 0) return -1;
    timeval limit{kSendTimeoutSeconds, 0};
    // Set before the connection is handed out, so that a send to a client that stops reading
    // cannot block the line without end.
    setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Sockets().Add(conn, TagSocketTable::kTcp);
    return conn;
  }
};

// HttpServerSend(connection, head, body)
class TagHttpServerSend final : public TagHttpBuiltin {
 public:
  using TagHttpBuiltin::TagHttpBuiltin;
  int32_t run() override {
    int fd = IntArg(0);
    if (!IsOwnConnection(fd)) return -1;
    std::string head = IsText(1) ? TextArg(1) : std::string();
    std::string body = IsText(2) ? TextArg(2) : std::string();
    // Two empty texts mean "close without answering". An argument that is not text counts as empty
    // here.
    if (head.empty() && body.empty()) {
      Sockets().Close(fd);
      return 0;
    }
    bool closeAfter = false;
    int32_t sent = SendResponse(fd, head, body, &closeAfter);
    // Without an error or a "close" in the head, the connection stays in the table and the script
    // can pass it to HttpServerRecv for the next request.
    if (sent < 0 || closeAfter) Sockets().Close(fd);
    return sent;
  }
};

class TagHttpServerClose final : public TagHttpBuiltin {
 public:
  using TagHttpBuiltin::TagHttpBuiltin;
  int32_t run() override { return Sockets().Close(IntArg(0)) ? 0 : -1; }
};

const TagBuiltinEntry kHttpBuiltins[] = {
    {"Http(", Make<TagHttp>},
    {"HttpServerOpen(", Make<TagHttpServerOpen>},
    {"HttpServerRecv(", Make<TagHttpServerRecv>},
    {"HttpServerSend(", Make<TagHttpServerSend>},
    {"HttpServerClose(", Make<TagHttpServerClose>},
};

}  // namespace

void RegisterHttpBuiltins() { RegisterBuiltins(kHttpBuiltins); }

}  // namespace vz
