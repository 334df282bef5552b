#include "net/HttpClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/Host.h"
#include "net/HttpParse.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

// Connecting polls every 90 ms for at most 4 s.
constexpr int kConnectPollMs = 90;
constexpr int kConnectSeconds = 4;
// Each receive phase of a response (head, then body) ends after 8 s.
constexpr int kResponseMs = 8000;
// Interim "100 Continue" responses skipped before giving up.
constexpr int kMaxInterim = 205;

// Owns the connection for the length of one exchange.
class TagSocketGuard {
 public:
  explicit TagSocketGuard(int fd) : fd_(fd) {}
  ~TagSocketGuard() {
    if (fd_ >= 0) close(fd_);
    WriteLog("HttpProc end.");
  }
  TagSocketGuard(const TagSocketGuard&) = delete;
  TagSocketGuard& operator=(const TagSocketGuard&) = delete;

 private:
  int fd_;
};

// The exchange itself waits with timed polls: the socket blocks from now
// on, and a send that the peer does not take ends after the phase time.
void MakeBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval limit{kResponseMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = SendBytes(fd, data.data() + sent, data.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The response head rounds with interim responses skipped: the received
// text's length, or 0 / a negative receive result when no head came.
int32_t ReceiveResponseHead(int fd, const TagEndingTest& ending, std::string* text) {
  for (int round = 0; round < kMaxInterim; ++round) {
    int32_t n = ReceiveHeadText(fd, kResponseMs, ending, text);
    if (n <= 0) return n;
    size_t interim = InterimResponseLength(*text);
    if (interim == 0) return n;
    text->erase(0, interim);
  }
  return 0;
}

}  // namespace

int32_t HtmlRecv(const std::string& url, const std::string& method, const std::string& body,
                 const std::string& contentType, const TagEndingTest& ending, TagHttpResponse* response) {
  TagUrlParts parts = SplitUrl(url);
  int fd = -1;
  if (TcpConnect(&fd, parts.host, parts.port, kConnectSeconds, kConnectPollMs, ending) != 0 || fd < 0) {
    WriteLog(Format("HTTP: Connect '%s:%d' Failed!", parts.host.c_str(), parts.port));
    return -1;
  }
  TagSocketGuard guard(fd);
  MakeBlocking(fd);
  std::string head = RequestHead(RequestMethod(method), parts.path, parts.host, parts.port, contentType, body.size());
  if (!SendAll(fd, head) || !SendAll(fd, body)) {
    WriteLog(Format("HTTP: send('%s') Failed, %d", head.c_str(), errno));
    return -2;
  }
  std::string received;
  int32_t n = ReceiveResponseHead(fd, ending, &received);
  if (n <= 0) {
    WriteLog("Recv Head Failed.");
    return n;
  }
  if (IsChunkedHead(received.substr(0, received.find("\r\n\r\n")))) {
    int32_t r = ReceiveChunkedBody(fd, received, ending, &response->head, &response->body);
    return r < 0 ? n : r;
  }
  return ReceiveSizedBody(fd, received, kResponseMs, ending, &response->head, &response->body);
}

}  // namespace vz
