// A one-shot HTTP peer for the client tests: listens on a port the kernel
// chooses, accepts one connection, reads the request (head and a
// Content-Length body), then writes the response in the pieces given,
// pausing between them, and closes.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/HttpParse.h"

namespace vz::test {

class HttpPeer {
 public:
  // pauseMs between pieces; holdMs after the last piece before closing.
  explicit HttpPeer(std::vector<std::string> pieces, int pauseMs = 50, int holdMs = 0)
      : pieces_(std::move(pieces)), pauseMs_(pauseMs), holdMs_(holdMs) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 4);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpPeer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }
  // The request as received (valid after the client's exchange ended).
  std::string Request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  void Serve() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) == 0) {
    }
    if (stop_) return;
    int c = accept(listen_, nullptr, nullptr);
    ReadRequest(c);
    for (size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
      send(c, pieces_[i].data(), pieces_[i].size(), MSG_NOSIGNAL);
    }
    for (int waited = 0; waited < holdMs_ && !stop_; waited += 50) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(c);
  }
  void ReadRequest(int c) {
    char buf[4096];
    for (;;) {
      size_t blank = request_.find("\r\n\r\n");
      if (blank != std::string::npos) {
        int64_t length = std::max<int64_t>(ContentLength(request_.substr(0, blank)), 0);
        if (request_.size() >= blank + 4 + static_cast<size_t>(length)) return;
      }
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request_.append(buf, static_cast<size_t>(n));
    }
  }

  std::vector<std::string> pieces_;
  int pauseMs_, holdMs_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string request_;
  std::thread thread_;
};

}  // namespace vz::test
