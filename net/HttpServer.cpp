/*
 * Keeps the table of listening sockets and carries one request in and one response out.
 * ReceiveRequest collects the head, answers a client waiting to continue, then picks the chunked
 * or the sized body receiver. SendResponse completes the head and sends it before the body.
 * Neither closes the connection: the caller does, from the result and *closeAfter.
 */
#include "net/HttpServer.h"

#include <sys/socket.h>

#include <ctime>
#include <map>
#include <mutex>

#include "net/HttpParse.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

// Each receive phase of a request (head, then body) ends after 20 s.
constexpr int kRequestMs = 20000;

struct TagListeners {
  std::mutex lock;
  std::map<int, int> byPort;  // port -> listening socket
};

// A local static is built once at the first call, even when several threads arrive together.
TagListeners& Listeners() {
  static TagListeners listeners;
  return listeners;
}

bool AsksToContinue(std::string_view head) {
  for (std::string_view form : {"100-continue", "100-Continue"}) {
    if (head.find(form) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

void AddHttpListener(int port, int fd) {
  std::lock_guard g(Listeners().lock);
  // A second listener on the same port replaces the first entry.
  Listeners().byPort[port] = fd;
}

bool IsHttpListener(int fd) {
  std::lock_guard g(Listeners().lock);
  for (auto& [port, listener] : Listeners().byPort) {
    if (listener == fd) return true;
  }
  return false;
}

void ForgetHttpListener(int fd) {
  std::lock_guard g(Listeners().lock);
  // The table is keyed by port, so the socket has to be searched for by value.
  std::erase_if(Listeners().byPort, [fd](const auto& entry) { return entry.second == fd; });
}

int32_t ReceiveRequest(int fd, const TagEndingTest& ending, TagHttpRequest* request) {
  std::string received;
  if (ReceiveHeadText(fd, kRequestMs, ending, &received) <= 0) return -1;
  size_t blank = received.find("\r\n\r\n");
  std::string_view head = std::string_view(received).substr(0, blank);
  // A client that waits for "100 Continue" (curl does for larger bodies)
  // gets it at once instead of after its own pause.
  if (blank != std::string::npos && blank + 4 == received.size() && AsksToContinue(head)) {
    // 25 is the text's length without its terminating zero. Nothing is sent when body bytes
    // already followed the head, as that client is not waiting.
    SendBytes(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
  }
  // head is a view into received, which must stay unchanged until here.
  if (IsChunkedHead(head)) {
    return ReceiveChunkedBody(fd, received, ending, &request->head, &request->body) < 0 ? -1 : 0;
  }
  return ReceiveSizedBody(fd, received, kRequestMs, ending, &request->head, &request->body) < 0 ? -1 : 0;
}

int32_t SendResponse(int fd, const std::string& head, const std::string& body, bool* closeAfter) {
  std::string full = head.empty() ? DefaultResponseHead(body.size(), std::time(nullptr))
                                  : CompleteResponseHead(head, body.size());
  *closeAfter = full.find("close") != std::string::npos;
  ssize_t sent = SendBytes(fd, full.data(), full.size());
  if (sent < 0) return -1;
  // The body's count replaces the head's, so a script sees body bytes whenever there is a body.
  if (!body.empty()) sent = SendBytes(fd, body.data(), body.size());
  return static_cast<int32_t>(sent);
}

}  // namespace vz
