// The text side of HTTP: URLs, heads, head blocks and the chunk decoder.
#include <gtest/gtest.h>

#include "net/HttpParse.h"

namespace vz {
namespace {

TEST(HttpParse, SplitUrl) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
  };
  // Without a port in the host part, 80 is used.
  const Case cases[] = {
      {"http://example.org/a/b?x=1", "example.org", 80, "/a/b?x=1"},
      {"http://127.0.0.1:8080/p", "127.0.0.1", 8080, "/p"},
      {"host:81/q", "host", 81, "/q"},
      {"http://h/t?time=10:30", "h", 80, "/t?time=10:30"},  // a colon in the path is no port
      {"http://h:99", "h", 99, "http://h:99"},              // no path: the URL itself
      {"h", "h", 80, "h"},
  };
  for (const Case& c : cases) {
    TagUrlParts p = SplitUrl(c.url);
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

TEST(HttpParse, RequestHeadAndMethod) {
  // With a body length of 0 both content fields are left out, even though a content type is
  // passed.
  EXPECT_EQ(RequestHead("GET", "/x", "h", 80, "text/plain", 0),
            "GET /x HTTP/1.1\r\nHost: h:80\r\nConnection: close\r\nUser-Agent: NerovalleHttp/1.0\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(RequestHead("POST", "/", "h", 81, "text/plain", 3),
            "POST / HTTP/1.1\r\nHost: h:81\r\nConnection: close\r\nUser-Agent: NerovalleHttp/1.0\r\nAccept: */*\r\n"
            "Content-type: text/plain\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(RequestMethod("post"), "POST");
  // An overlong method is cut to 20 letters, while one of 79 passes whole; the cut length is
  // therefore not the longest length accepted.
  EXPECT_EQ(RequestMethod(std::string(85, 'g')), std::string(20, 'G'));
  EXPECT_EQ(RequestMethod(std::string(79, 'g')), std::string(79, 'G'));
}

TEST(HttpParse, ResponseHeads) {
  // 2024-03-05 06:07:08 UTC was a Tuesday.
  EXPECT_EQ(DefaultResponseHead(5, 1709618828),
            "HTTP/1.1 200 OK\r\nServer: NerovallePelmor/1.7\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
            "Content-Type: */*\r\nLast-Modified: Tue, 05 Mar 2024 06:07:08 GMT\r\nContent-Length: 5\r\n\r\n");
  // A missing Content-Length is appended with the body size 4, and an existing one is not
  // repeated. A head that already ends in a blank line is sent as it stands, even without a
  // length, since a field added after that line would become part of the body.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"},
      {"HTTP/1.1 404 X\r\n\r\n", "HTTP/1.1 404 X\r\n\r\n"},
  };
  for (auto [given, sent] : cases) EXPECT_EQ(CompleteResponseHead(given, 4), sent) << given;
}

TEST(HttpParse, HeadFields) {
  EXPECT_TRUE(IsChunkedHead("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked"));
  // The word counts only in the Transfer-Encoding field, not in an unrelated one.
  EXPECT_FALSE(IsChunkedHead("HTTP/1.1 200 OK\r\nX: chunked"));
  EXPECT_EQ(ContentLength("A\r\nContent-Length: 12\r\n"), 12);
  EXPECT_EQ(ContentLength("A\r\nContent-Length:7"), 7);
  // -1 means that the field is absent, -2 that its value is refused. 17000000 would fit an int, so
  // the refusal there comes from a size limit and not from overflow.
  EXPECT_EQ(ContentLength("A\r\n"), -1);
  EXPECT_EQ(ContentLength("Content-Length: 99999999999999999999"), -2);
  EXPECT_EQ(ContentLength("Content-Length: 17000000"), -2);
  EXPECT_EQ(ContentLength("Content-Length: -4"), -2);
  // The length covers the interim head and its blank line: 21 characters, 2 for the line end and 2
  // for the blank line make 25. The next case lacks the blank line and gives 23. 0 means that the
  // first line is no interim status, whatever follows later in the text.
  EXPECT_EQ(InterimResponseLength("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"), 25u);
  EXPECT_EQ(InterimResponseLength("HTTP/1.1 100 Continue\r\n"), 23u);
  EXPECT_EQ(InterimResponseLength("HTTP/1.1 200 OK\r\n\r\n100 Continue"), 0u);
}

TEST(HttpParse, HeadBlocks) {
  // The second argument is the body length, which tells where the head ends. Here 12 bytes minus
  // the 8 up to the end of the blank line leave exactly 4.
  auto one = SplitHeadBlocks("H: 1\r\n\r\nbody", 4);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->head, "H: 1");
  EXPECT_EQ(one->bodyStart, 8u);
  // More than the body length after the blank line: a further head block.
  auto two = SplitHeadBlocks("H: 1\r\n\r\nX: 2\r\n\r\nab", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->head, "H: 1\r\n\r\nX: 2");
  EXPECT_EQ(two->bodyStart, 16u);
  // Four bytes follow the only blank line although no body is expected, so a further head block
  // has begun but not ended, and there is no result yet.
  EXPECT_FALSE(SplitHeadBlocks("H: 1\r\n\r\nX: 2", 0));
  auto none = SplitHeadBlocks("H: 1\r\nno blank", 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->head, "H: 1\r\nno blank");
}

// Feeds the pieces in order as the client does: a rest that was not
// consumed goes in front of the next piece.
std::pair<int32_t, std::string> Decode(const std::vector<std::string>& pieces) {
  // One decoder serves all the pieces, since a chunk begun in one piece may be finished in a later
  // one.
  TagChunkProc p;
  std::string kept;
  int32_t r = 0;
  for (const std::string& piece : pieces) {
    std::string data = kept + piece;
    r = p.Feed(data);
    if (r < 0) break;
    // A positive result counts the unconsumed bytes at the end of data. If Feed returns 1 for data
    // ending in "3", kept becomes "3" and the next piece is read as "3\r\nabc".
    kept = r > 0 ? data.substr(data.size() - static_cast<size_t>(r)) : std::string();
  }
  return {r, p.Join()};
}

TEST(HttpParse, ChunkDecoder) {
  struct Case {
    std::vector<std::string> pieces;
    int32_t result;
    std::string body;
  };
  // Sizes are hexadecimal, so "A" announces 10 bytes. The unfinished chunk "hel" is not part of
  // the joined body. The last case passes its length, 11, to keep the zero byte inside the chunk,
  // and shows that the end is recognised at the "0" line without a closing blank line.
  const Case cases[] = {
      {{"5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n"}, TagChunkProc::kLastChunk, "helloabc"},
      {{"5\r\nhel", "lo\r\n3", "\r\nabc\r\n0\r\n\r\n"}, TagChunkProc::kLastChunk, "helloabc"},  // size line cut
      {{"A\r\n0123456789\r\n", "0\r\n\r\n"}, TagChunkProc::kLastChunk, "0123456789"},
      {{"5\r\nhel"}, TagChunkProc::kMore, ""},
      {{"zzzzzzzzzzzz"}, TagChunkProc::kFormatError, ""},          // no size line in 12 bytes
      {{"123456789\r\n"}, TagChunkProc::kFormatError, ""},          // size line of 9 characters
      {{"FFFFFFFF\r\n"}, TagChunkProc::kFormatError, ""},           // larger than any body we take
      {{std::string("3\r\na\0c\r\n0\r\n", 11)}, TagChunkProc::kLastChunk, std::string("a\0c", 3)},
  };
  for (const Case& c : cases) {
    auto [r, body] = Decode(c.pieces);
    EXPECT_EQ(r, c.result) << c.pieces[0];
    EXPECT_EQ(body, c.body) << c.pieces[0];
  }
}

}  // namespace
}  // namespace vz
