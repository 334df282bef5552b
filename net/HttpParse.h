// The text side of HTTP: URL splitting, request and response heads, the
// head blocks of a received message and the chunked-body decoder. Pure
// functions over bytes, shared by the client and the server (and fuzzed).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// A head is received until it holds a blank line or this many bytes; the
// head text handed to scripts is at most this long too.
inline constexpr size_t kHttpHeadLimit = 2048;
// The largest body accepted (Content-Length or the chunks together): a
// peer cannot make the platform allocate more than this for one message.
inline constexpr int64_t kHttpMaxBody = 16 * 1024 * 1024;

struct TagUrlParts {
  std::string host;
  int port = 80;
  std::string path;
};
// "http://host:port/path?query": the host after the first "//", the port
// after the first ":" (80 when none), the path from the first "/" on (the
// whole text when there is none).
TagUrlParts SplitUrl(std::string_view url);

// The method upper-cased; one of 80 characters or more is cut to its first 20.
std::string RequestMethod(std::string_view method);
// The client request head; the content lines only when bodyLength > 0.
std::string RequestHead(std::string_view method, std::string_view path, std::string_view host, int port,
                        std::string_view contentType, size_t bodyLength);
// The server's default response head for a body of bodyLength bytes.
std::string DefaultResponseHead(size_t bodyLength, int64_t unixTime);
// A script's response head made complete: a Content-Length line when it has
// none, and the blank line that ends it.
std::string CompleteResponseHead(std::string_view head, size_t bodyLength);

// "Transfer-Encoding:" followed somewhere by "chunked".
bool IsChunkedHead(std::string_view head);
// The number after "Content-Length:"; -1 when absent, -2 when it is
// negative or larger than kHttpMaxBody.
int64_t ContentLength(std::string_view head);
// Bytes an interim "100 Continue" response takes at the front of text
// (through its blank line, or all of text when the line has not come yet);
// 0 when text does not start with one.
size_t InterimResponseLength(std::string_view text);

// A received message without a chunked body, split into its head text and
// the start of its body.
struct TagHeadBlocks {
  std::string head;   // before the (last) blank line
  size_t bodyStart;   // where the body starts in the received text
};
// More bytes after the blank line than the body length start a further
// head block, which ends at a second blank line; nullopt when it has none.
std::optional<TagHeadBlocks> SplitHeadBlocks(std::string_view received, int64_t bodyLength);

// One chunk being filled: the announced size plus 2 for its CR LF.
struct TagChunkRec {
  std::vector<char> bytes;
  size_t capacity = 0;
};

// Decoder of a chunked body, fed the bytes as they arrive.
class TagChunkProc {
 public:
  enum : int32_t { kMore = 0, kFormatError = -1, kLastChunk = -2 };
  // Consumes data: kMore (all consumed, more wanted), kLastChunk,
  // kFormatError, or a positive count of bytes at the end of data not
  // consumed (a chunk-size line cut short, at most 10 bytes).
  int32_t Feed(std::string_view data);
  // The completed chunks joined, each without its CR LF.
  std::string Join() const;

 private:
  int32_t StartChunk(std::string_view* data);

  std::vector<TagChunkRec> done_;
  std::optional<TagChunkRec> filling_;
  int64_t total_ = 0;
};

}  // namespace vz
