#include "net/HttpIo.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "engine/Host.h"
#include "net/HttpParse.h"
#include "net/SocketUtil.h"

namespace vz {

namespace {

// Each receive of a head round takes at most this many bytes.
constexpr size_t kHeadReceive = 2047;
// An idle round waits this long for data.
constexpr int kIdleRoundMs = 120;
// Chunked bodies: each receive waits at most 4 s, at most 200 receives, and
// the whole body must arrive within 30 s so that a trickling peer cannot
// hold a line for long.
constexpr int kChunkReceiveMs = 4000;
constexpr int kChunkReceives = 200;
constexpr int kChunkedBodyMs = 30000;

class TagDeadline {
 public:
  explicit TagDeadline(int ms) : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  int LeftMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

// One receive of at most `most` bytes appended to *text, waiting for data
// in idle rounds until the deadline: the count received, 0 for a closed
// peer or no data in time, negative on error.
ssize_t ReceiveSome(int fd, size_t most, const TagDeadline& deadline, const TagEndingTest& ending,
                    std::string* text) {
  for (;;) {
    int left = deadline.LeftMs();
    if (left <= 0 || (ending && ending())) return 0;
    int32_t ready = WaitReadable(fd, std::min(left, kIdleRoundMs));
    if (ready < 0) return -1;
    if (ready == 0) continue;
    size_t old = text->size();
    text->resize(old + most);
    ssize_t n = recv(fd, text->data() + old, most, 0);
    text->resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    return n;
  }
}

}  // namespace

int32_t ReceiveHeadText(int fd, int timeoutMs, const TagEndingTest& ending, std::string* text) {
  TagDeadline deadline(timeoutMs);
  while (text->size() < kHttpHeadLimit && text->find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ReceiveSome(fd, std::min(kHeadReceive, kHttpHeadLimit - text->size()), deadline, ending, text);
    if (n < 0 && text->empty()) return static_cast<int32_t>(n);
    if (n <= 0) break;
  }
  return static_cast<int32_t>(text->size());
}

int32_t ReceiveSizedBody(int fd, const std::string& received, int timeoutMs, const TagEndingTest& ending,
                         std::string* head, std::string* body) {
  size_t blank = received.find("\r\n\r\n");
  int64_t length = ContentLength(std::string_view(received).substr(0, blank));
  if (length == -2) return -2;
  length = std::max<int64_t>(length, 0);
  auto blocks = SplitHeadBlocks(received, length);
  if (!blocks) return -2;
  *head = blocks->head.substr(0, kHttpHeadLimit);
  *body = received.substr(blocks->bodyStart, static_cast<size_t>(length));
  TagDeadline deadline(timeoutMs);
  while (static_cast<int64_t>(body->size()) < length) {
    size_t missing = static_cast<size_t>(length) - body->size();
    if (ReceiveSome(fd, missing, deadline, ending, body) <= 0) break;
  }
  return static_cast<int32_t>(length);
}

int32_t ReceiveChunkedBody(int fd, const std::string& received, const TagEndingTest& ending, std::string* head,
                           std::string* body) {
  size_t blank = received.find("\r\n\r\n");
  if (blank == std::string::npos) {
    WriteLog("isChunked Not found Body.");
    *head = received.substr(0, kHttpHeadLimit);
    return 0;
  }
  *head = received.substr(0, blank);
  TagChunkProc chunks;
  std::string pending = received.substr(blank + 4);
  TagDeadline whole(kChunkedBodyMs);
  for (int receives = 0;; ++receives) {
    WriteTraceLog(Format("Push3: count=%d", static_cast<int>(pending.size())));
    int32_t r = chunks.Feed(pending);
    WriteTraceLog(Format("   ret=%d, len=%d", r, static_cast<int>(pending.size())));
    if (r == TagChunkProc::kLastChunk) break;
    if (r == TagChunkProc::kFormatError) {
      WriteTraceLog("push ret=-1");
      return -1;
    }
    // A cut size line moves to the front and is completed by the next receive.
    pending = r > 0 ? pending.substr(pending.size() - static_cast<size_t>(r)) : std::string();
    if (receives >= kChunkReceives) {
      WriteLog("isChunked Not Recv All data.");
      return 0;
    }
    TagDeadline one(std::min(kChunkReceiveMs, whole.LeftMs()));
    if (ReceiveSome(fd, kHeadReceive - pending.size(), one, ending, &pending) <= 0) {
      WriteLog("isChunked Recv Timeout.");
      break;
    }
  }
  WriteTraceLog("CopyTo");
  *body = chunks.Join();
  return static_cast<int32_t>(body->size());
}

}  // namespace vz
