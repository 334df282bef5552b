/*
 * Takes HTTP text apart and builds it, without touching a socket. A receiver cuts the head at its
 * blank line, then IsChunkedHead decides the way on: chunked bodies go through TagChunkProc,
 * others through ContentLength and SplitHeadBlocks. The only state kept between calls is in
 * TagChunkProc, so one object serves one message and must get its bytes in order. Its Feed lets
 * StartChunk open a chunk, fills it and moves it to the finished ones, which Join puts together at
 * the end.
 */
#include "net/HttpParse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "engine/Host.h"

namespace vz {

namespace {

constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kContentLength = "Content-Length:";
// A chunk-size line that the network cut short is kept when it is at most
// this long; a longer rest without CR LF is malformed.
constexpr size_t kMaxPartialSizeLine = 10;
constexpr size_t kMaxSizeLine = 8;

size_t Find(std::string_view text, std::string_view what, size_t from = 0) { return text.find(what, from); }

// Reading stops at the first character that is not a digit, so "8080/a" gives 8080. Without a
// leading digit, or with a number too large for int, port stays 0.
int ParsePort(std::string_view digits) {
  int port = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return port;
}

}  // namespace

TagUrlParts SplitUrl(std::string_view url) {
  size_t slashes = url.find("//");
  std::string_view rest = slashes == std::string_view::npos ? url : url.substr(slashes + 2);
  TagUrlParts parts;
  size_t colon = rest.find(':');
  // When there is no slash, npos is the largest value, so the colon in "host:81" still counts as
  // before the path.
  size_t slash = rest.find('/');
  // Only a colon before the path gives the port: "/a?t=10:30" does not.
  if (colon != std::string_view::npos && colon < slash) {
    parts.host = std::string(rest.substr(0, colon));
    parts.port = ParsePort(rest.substr(colon + 1));
  } else {
    parts.host = std::string(rest.substr(0, slash));
  }
  parts.path = std::string(slash == std::string_view::npos ? url : rest.substr(slash));
  return parts;
}

std::string RequestMethod(std::string_view method) {
  std::string m(method.size() >= 80 ? method.substr(0, 20) : method);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m;
}

std::string RequestHead(std::string_view method, std::string_view path, std::string_view host, int port,
                        std::string_view contentType, size_t bodyLength) {
  // The views need not end in a zero, so each is printed with "%.*s" and its length.
  std::string head = Format("%.*s %.*s HTTP/1.1\r\nHost: %.*s:%d\r\nConnection: close\r\n"
                            "User-Agent: NerovalleHttp/1.0\r\nAccept: */*\r\n",
                            static_cast<int>(method.size()), method.data(), static_cast<int>(path.size()), path.data(),
                            static_cast<int>(host.size()), host.data(), port);
  // The head so far ends in CR LF, so one more makes the blank line.
  if (bodyLength == 0) return head + "\r\n";
  return head + Format("Content-type: %.*s\r\nContent-Length: %d\r\n\r\n", static_cast<int>(contentType.size()),
                       contentType.data(), static_cast<int>(bodyLength));
}

std::string DefaultResponseHead(size_t bodyLength, int64_t unixTime) {
  // Day and month names in English whatever the process locale says.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = static_cast<std::time_t>(unixTime);
  std::tm t;
  // gmtime_r fills the local t, where gmtime would share one static buffer between threads.
  // tm_wday and tm_mon count from 0 and index the name tables directly.
  gmtime_r(&now, &t);
  return Format("HTTP/1.1 200 OK\r\nServer: NerovallePelmor/1.7\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
                "Content-Type: */*\r\nLast-Modified: %s, %02d %s %d %02d:%02d:%02d GMT\r\nContent-Length: %d\r\n\r\n",
                kDays[t.tm_wday], t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(bodyLength));
}

std::string CompleteResponseHead(std::string_view head, size_t bodyLength) {
  // A head that already has its blank line is sent as it is, with no length added.
  if (Find(head, kBlankLine) != std::string_view::npos) return std::string(head);
  // Line ends the script gave at the end are dropped, so the added lines and
  // the blank line are always well formed.
  while (head.ends_with("\r\n")) head.remove_suffix(2);
  std::string out(head);
  // Example: "HTTP/1.1 200 OK" with a 5-byte body gains a CR LF and "Content-Length: 5", then the
  // blank line.
  if (Find(head, kContentLength) == std::string_view::npos) {
    out += Format("\r\nContent-Length: %d", static_cast<int>(bodyLength));
  }
  return out + std::string(kBlankLine);
}

bool IsChunkedHead(std::string_view head) {
  // The second search starts at the field, so "chunked" in an earlier line does not count.
  size_t at = Find(head, "Transfer-Encoding:");
  return at != std::string_view::npos && Find(head, "chunked", at) != std::string_view::npos;
}

int64_t ContentLength(std::string_view head) {
  size_t at = Find(head, kContentLength);
  if (at == std::string_view::npos) return -1;
  std::string_view digits = head.substr(at + kContentLength.size());
  while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
  int64_t length = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // The range error must be tested by itself, since from_chars then leaves length at 0. Exactly
  // 16777216 is accepted, one more gives -2. A field without digits counts as 0.
  if (ec == std::errc::result_out_of_range || length < 0 || length > kHttpMaxBody) return -2;
  return end == digits.data() ? 0 : length;
}

size_t InterimResponseLength(std::string_view text) {
  size_t blank = Find(text, kBlankLine);
  std::string_view head = text.substr(0, blank);
  // Only the first head is searched, so the same words in a body or a later response do not count.
  // A bare "HTTP/1.1 100 Continue" with its blank line gives 25, and the bytes after it are the
  // real response.
  if (Find(head, "100 Continue") == std::string_view::npos) return 0;
  return blank == std::string_view::npos ? text.size() : blank + kBlankLine.size();
}

std::optional<TagHeadBlocks> SplitHeadBlocks(std::string_view received, int64_t bodyLength) {
  size_t blank = Find(received, kBlankLine);
  // Without a blank line everything is head, and bodyStart at the end of the text makes the body
  // start out empty.
  if (blank == std::string_view::npos) return TagHeadBlocks{std::string(received), received.size()};
  size_t bodyStart = blank + kBlankLine.size();
  TagHeadBlocks blocks{std::string(received.substr(0, blank)), bodyStart};
  // Example: for "A", blank line, "B", blank line and bodyLength 0, 5 bytes follow the first blank
  // line. That is more than 0, so the head runs through "B" and the body starts at 10.
  if (static_cast<int64_t>(received.size() - bodyStart) > std::max<int64_t>(bodyLength, 0)) {
    size_t second = Find(received, kBlankLine, bodyStart);
    if (second == std::string_view::npos) return std::nullopt;
    blocks.head = std::string(received.substr(0, second));
    blocks.bodyStart = second + kBlankLine.size();
  }
  return blocks;
}

// Reads the size line at the front of *data and opens filling_. *data is advanced only on kMore,
// so a cut line stays whole for the caller to offer again.
int32_t TagChunkProc::StartChunk(std::string_view* data) {
  size_t end = Find(*data, "\r\n");
  if (end == std::string_view::npos) {
    return data->size() <= kMaxPartialSizeLine ? static_cast<int32_t>(data->size()) : kFormatError;
  }
  // Eight hex digits are the most that fit the 32-bit size.
  if (end > kMaxSizeLine) return kFormatError;
  uint32_t size = 0;
  auto [last, ec] = std::from_chars(data->data(), data->data() + end, size, 16);
  if (ec != std::errc() && ec != std::errc::invalid_argument) return kFormatError;
  if (size == 0) return kLastChunk;
  // The sum is checked before reserve, so an announced size over the limit allocates nothing.
  // total_ has 64 bits and cannot wrap here.
  total_ += size;
  if (total_ > kHttpMaxBody) return kFormatError;
  filling_.emplace();
  filling_->capacity = static_cast<size_t>(size) + 2;
  filling_->bytes.reserve(filling_->capacity);
  data->remove_prefix(end + 2);
  return kMore;
}

// Example: "5", CR LF, "hel" leaves 3 of 7 bytes in filling_. The next call with "lo", CR LF, "0",
// CR LF adds four, finishes the chunk and returns kLastChunk.
int32_t TagChunkProc::Feed(std::string_view data) {
  while (!data.empty()) {
    if (!filling_) {
      int32_t r = StartChunk(&data);
      if (r != kMore) return r;
      continue;
    }
    size_t take = std::min(data.size(), filling_->capacity - filling_->bytes.size());
    filling_->bytes.insert(filling_->bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    data.remove_prefix(take);
    if (filling_->bytes.size() == filling_->capacity) {
      done_.push_back(std::move(*filling_));
      // Moving out of the record leaves the optional engaged, so without reset the next size line
      // would not be read as one.
      filling_.reset();
    }
  }
  return kMore;
}

std::string TagChunkProc::Join() const {
  std::string body;
  // Finished chunks hold at least 3 bytes, so taking 2 off cannot underflow. A chunk still in
  // filling_ is left out.
  for (const TagChunkRec& c : done_) body.append(c.bytes.data(), c.bytes.size() - 2);
  return body;
}

}  // namespace vz
