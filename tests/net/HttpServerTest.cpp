// A script serving HTTP, with curl as the client: GET with a query, POST
// with a body, a chunked upload, a head of the script's own.
#include <gtest/gtest.h>


#include "NetScript.h"
#include "support/CommandOutput.h"

namespace vz::test {
namespace {

// curl with retries while the script's server is not listening yet.
std::string Curl(int port, const std::string& path, const std::string& args) {
  return CommandOutput("curl -s -S --max-time 30 --retry 10 --retry-connrefused --retry-delay 1 " + args +
                " 'http://127.0.0.1:" + std::to_string(port) + path + "'");
}

// Serves `count` requests: the answer shows the request head, the body and
// the client's address; a request for /made gets a head of its own.
const char* kServer = R"(srv = HttpServerOpen(@P);
served = 0;
while (served < @N)
{
  head = "";
  body = "";
  addr = "";
  c = HttpServerRecv(srv, head, body, addr);
  if (c > 0)
  {
    made = 0;
    Strstr(head, "/made", made);
    if (made > 0)
    {
      HttpServerSend(c, "HTTP/1.1 201 Created\r\nX-Made: yes\r\n", "made");
      HttpServerClose(c);
    }
    else
    {
      HttpServerSend(c, "", head + "\n--\n" + body + "\n--\n" + addr);
    }
    served++;
  }
  Sleep(0.01);
}
HttpServerClose(srv);
)";

class HttpServerTest : public ::testing::Test {
 protected:
  void Serve(int count) {
    port_ = FreePort();
    std::string text = Replace(Replace(kServer, "@P", std::to_string(port_)), "@N", std::to_string(count));
    script_ = std::make_unique<NetScript>(dir_, text, 960);
    script_->Start();
  }
  void TearDown() override {
    if (script_) script_->Join();
  }

  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<NetScript> script_;
};

TEST_F(HttpServerTest, GetPostChunkedAndOwnHead) {
  Serve(4);
  // GET with a query: the default response head, the request head as sent.
  std::string get = Curl(port_, "/page?name=vz&x=1", "-i");
  EXPECT_EQ(get.rfind("HTTP/1.1 200 OK\r\nServer: NerovallePelmor/1.7\r\nAccept-Ranges: bytes\r\n"
                      "Connection: close\r\nContent-Type: */*\r\nLast-Modified: ", 0), 0u) << get;
  EXPECT_NE(get.find("\r\n\r\nGET /page?name=vz&x=1 HTTP/1.1\r\nHost: 127.0.0.1:"), std::string::npos) << get;
  EXPECT_NE(get.find("\n--\n\n--\n127.0.0.1"), std::string::npos) << get;  // no body

  std::string post = Curl(port_, "/post", "--data-binary 'a=1&b=2'");
  EXPECT_EQ(post.rfind("POST /post HTTP/1.1\r\n", 0), 0u) << post;
  EXPECT_NE(post.find("Content-Length: 7"), std::string::npos) << post;
  EXPECT_NE(post.find("\n--\na=1&b=2\n--\n127.0.0.1"), std::string::npos) << post;

  // A chunked upload large enough that curl also asks for "100 Continue".
  std::string upload;
  for (int i = 0; i < 300; ++i) upload += "line " + std::to_string(i) + "\n";
  WriteFile(dir_ / "upload.txt", upload);
  std::string chunked = Curl(port_, "/up", "-H 'Transfer-Encoding: chunked' --data-binary @" + dir_ / "upload.txt");
  EXPECT_NE(chunked.find("Transfer-Encoding: chunked"), std::string::npos) << chunked.substr(0, 300);
  EXPECT_NE(chunked.find("\n--\n" + upload + "\n--\n"), std::string::npos) << chunked.substr(0, 300);

  std::string made = Curl(port_, "/made", "-i");
  EXPECT_EQ(made, "HTTP/1.1 201 Created\r\nX-Made: yes\r\nContent-Length: 4\r\n\r\nmade");
}

// A client that sends less body than it announced and then goes silent
// costs the serving line at most the receive time; a client that sends a
// huge Content-Length is dropped at once.
TEST_F(HttpServerTest, BoundedRequests) {
  Serve(1);
  std::string huge = CommandOutput("printf 'POST / HTTP/1.1\\r\\nContent-Length: 999999999\\r\\n\\r\\nab' | "
                            "curl -s --max-time 10 --retry 10 --retry-connrefused --retry-delay 1 "
                            "telnet://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(huge, "");  // closed without an answer
  std::string fine = Curl(port_, "/after", "");
  EXPECT_EQ(fine.rfind("GET /after HTTP/1.1", 0), 0u) << fine;
}

}  // namespace
}  // namespace vz::test
