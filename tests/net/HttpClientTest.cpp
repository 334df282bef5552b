// The script built-in Http against a small server started by the test.
#include <gtest/gtest.h>

#include "HttpPeer.h"
#include "NetScript.h"

namespace vz::test {
namespace {

struct Exchange {
  int32_t result;
  std::string body, head;
};

// Runs Http(method, URL, body, "text/plain", response, head) against the
// peer; "@P" in the URL is the peer's port.
Exchange RunHttp(HttpPeer& peer, const std::string& method, const std::string& url, const std::string& body = "") {
  TempDir dir;
  // The peer's constructor has already bound its socket, so the port is known here. URL and body
  // are pasted unescaped into script string literals; a double quote in either would end its
  // literal early.
  std::string u = Replace(url, "@P", std::to_string(peer.port()));
  NetScript s(dir, "resp = 0;\nhead = 0;\nr = Http(\"" + method + "\", \"" + u + "\", \"" + body +
                       "\", \"text/plain\", resp, head);\n");
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_TRUE(s.Run());
  return {s.Int("r"), s.Text("resp"), s.Text("head")};
}

TEST(HttpClient, ContentLengthResponseAndTheExactRequest) {
  HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo"});
  Exchange e = RunHttp(peer, "post", "http://127.0.0.1:@P/form?a=1", "x=1");
  EXPECT_EQ(e.result, 5);
  EXPECT_EQ(e.body, "hello");
  EXPECT_EQ(e.head, "HTTP/1.1 200 OK\r\nContent-Length: 5");
  // Request() joins the peer's thread first, so the text is complete and no longer being written.
  // The lower-case "post" goes out in capitals, and Content-Length 3 is the size of "x=1".
  EXPECT_EQ(peer.Request(), "POST /form?a=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                           "\r\nConnection: close\r\nUser-Agent: NerovalleHttp/1.0\r\nAccept: */*\r\n"
                           "Content-type: text/plain\r\nContent-Length: 3\r\n\r\nx=1");
}

TEST(HttpClient, ShortBodyStillReturnsTheAnnouncedLength) {
  // The peer closes after 3 of the 10 announced bytes. The result comes from the head and not from
  // what arrived, so a script has to compare it with the body's length to notice a short answer.
  HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/");
  EXPECT_EQ(e.result, 10);
  EXPECT_EQ(e.body, "abc");
}

TEST(HttpClient, ChunkedBodyWithASizeLineCutByTheNetwork) {
  // The first cut falls inside the 5-byte chunk, the second between the size "3" and its line end.
  // The client has to keep that lone "3" until the next piece arrives; the result is then 5 + 3 =
  // 8.
  HttpPeer peer({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n3", "\r\nabc\r\n0\r\n\r\n"});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/c");
  EXPECT_EQ(e.result, 8);
  EXPECT_EQ(e.body, "helloabc");
  EXPECT_EQ(e.head, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked");
}

TEST(HttpClient, MalformedChunksGiveNoBody) {
  HttpPeer peer({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nnot a chunk size line at all\r\n"});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/c");
  EXPECT_EQ(e.body, "");
  EXPECT_GT(e.result, 0);  // the count of head bytes received
}

TEST(HttpClient, InterimContinueIsSkipped) {
  HttpPeer peer({"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"});
  Exchange e = RunHttp(peer, "PUT", "http://127.0.0.1:@P/", "data");
  EXPECT_EQ(e.result, 2);
  EXPECT_EQ(e.body, "ok");
  EXPECT_EQ(e.head, "HTTP/1.1 201 Created\r\nContent-Length: 2");
}

TEST(HttpClient, InterimContinueInTheSamePacket) {
  // Here the final head follows the interim one in a single send, so the bytes after the first
  // blank line must be kept and parsed, not dropped with the interim head.
  HttpPeer peer({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/");
  EXPECT_EQ(e.result, 2);
  EXPECT_EQ(e.body, "ok");
}

TEST(HttpClient, BinaryBodyKeepsItsZeroBytes) {
  // The explicit length is needed because construction from a plain literal would stop at the
  // first zero byte: 38 bytes of head with its blank line plus 4 of body make 42.
  HttpPeer peer({std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\na\0\0b", 42)});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/");
  EXPECT_EQ(e.result, 4);
  EXPECT_EQ(e.body, std::string("a\0\0b", 4));
}

TEST(HttpClient, TooLargeContentLengthIsRefused) {
  // 4000000000 does not fit the int32_t result. The answer is refused with -2, and the three bytes
  // that did arrive are not handed to the script.
  HttpPeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\nabc"});
  Exchange e = RunHttp(peer, "GET", "http://127.0.0.1:@P/");
  EXPECT_EQ(e.result, -2);
  EXPECT_EQ(e.body, "");
}

TEST(HttpClient, SilentServerTimesOutAndRefusedPortFails) {
  HttpPeer silent({}, 0, 20000);  // accepts, reads, says nothing until the test ends
  // A connection that yields no answer gives 0, unlike the -1 below for one that could not be
  // made. The peer's destructor cuts its 20-second hold short, as the hold loop checks the stop
  // flag every 50 ms.
  Exchange e = RunHttp(silent, "GET", "http://127.0.0.1:@P/");
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.head, "");

  TempDir dir;
  NetScript s(dir, "resp = 0;\nhead = 0;\nr = Http(\"GET\", \"http://127.0.0.1:" + std::to_string(FreePort()) +
                       "/\", \"\", \"\", resp, head);\n");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r"), -1);
}

}  // namespace
}  // namespace vz::test
