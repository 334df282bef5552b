// TCP and UDP built-ins between two lines, the socket table's limits and
// the byte-order conversions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "NetScript.h"

namespace vz::test {
namespace {

std::string WithPort(const std::string& text, int port) { return Replace(text, "@P", std::to_string(port)); }

TEST(ByteOrder, IntToNetstrAndBack) {
  TempDir dir;
  // k is written by several calls and checked once after the run, so the order of the last calls
  // matters: r8 stores 1024, and the refused r9 and r10 must leave it alone.
  NetScript s(dir, R"(t = "";
r1 = IntToNetstr(258, 2, t);
n = 0;
r2 = NetstrToInt(t, 0, 2, n);
u = "";
IntToNetstr(-1, 2, u);
m = 0;
r3 = NetstrToInt(u, 0, 2, m);
w = "";
IntToNetstr(16909060, 4, w);
k = 0;
r4 = NetstrToInt(w, 0, 4, k);
keep = "keep";
r5 = IntToNetstr(1, 3, keep);
r6 = NetstrToInt(5, 0, 2, k);
r7 = NetstrToInt(w, 0, 3, k);
r8 = NetstrToInt(w, 3, 2, k);
r9 = NetstrToInt(w, 4, 2, k);
r10 = NetstrToInt(w, -1, 2, k);
)");
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("r1"), 0);
  // 258 is 0x0102, and the high byte comes first in network order.
  EXPECT_EQ(s.Text("t"), std::string("\x01\x02", 2));
  EXPECT_EQ(s.Int("r2"), 0);
  EXPECT_EQ(s.Int("n"), 258);
  EXPECT_EQ(s.Text("u"), "\xFF\xFF");
  // Two bytes are read back as a signed number: FF FF gives -1, not 65535.
  EXPECT_EQ(s.Int("m"), -1);
  EXPECT_EQ(s.Text("w"), "\x01\x02\x03\x04");
  EXPECT_EQ(s.Int("k"), 4 << 8);  // r8 read the last byte and the terminating zero
  EXPECT_EQ(s.Int("r4"), 0);
  // A width of 3 is refused, and the target variable keeps its old text.
  EXPECT_EQ(s.Int("r5"), -1);
  EXPECT_EQ(s.Text("keep"), "keep");
  // The failures differ: -1 for a source that is not text, -2 for an unsupported width, -3 for an
  // offset outside the text. Offset 4 in a four-byte text is already outside.
  EXPECT_EQ(s.Int("r6"), -1);
  EXPECT_EQ(s.Int("r7"), -2);
  EXPECT_EQ(s.Int("r8"), 0);
  EXPECT_EQ(s.Int("r9"), -3);
  EXPECT_EQ(s.Int("r10"), -3);
}

// Line 1 listens and echoes what it reads; line 2 connects (again until
// line 1 listens), writes and reads the echo. Each runs on its own thread
// as lines do.
TEST(Tcp, EchoBetweenTwoLines) {
  TempDir dir;
  int port = FreePort();
  // TcpAccept does not wait for a client, so the script polls: 500 tries with 20 ms between them
  // give the client about ten seconds to appear.
  NetScript server(dir, WithPort(R"(h = 0;
s = TcpServer(@P, 5, h);
c = -1;
peer = "";
tries = 0;
while (c < 0 && tries < 500)
{
  TcpAccept(s, c, peer);
  Sleep(0.02);
  tries++;
}
buf = 0;
n = 0;
got = TcpRead(c, buf, n);
sent = 0;
TcpWrite(c, buf, 0, sent);
small = "abc";
n2 = 0;
got2 = TcpRead(c, small, n2);
closed = TcpClose(c);
after = c;
)", port), 951);
  // The server needs its own thread because client.Run() below holds this one until the client's
  // script has ended.
  server.Start();
  NetScript client(dir, WithPort(R"(h = 0;
o = -1;
tries = 0;
while (o < 0 && tries < 200)
{
  o = TcpOpen("127.0.0.1", @P, 5, h);
  Sleep(0.02);
  tries++;
}
sent = 0;
w = TcpWrite(h, "hello", 0, sent);
ready = 0;
tries = 0;
while (ready <= 0 && tries < 500)
{
  TcpTest(h, ready);
  Sleep(0.02);
  tries++;
}
buf = 0;
n = 0;
r = TcpRead(h, buf, n);
TcpWrite(h, "abcdef", 4, sent);
w4 = sent;
too = TcpWrite(h, "abc", 5, sent);
Sleep(0.3);
)", port), 952);
  ASSERT_TRUE(client.Run());
  // The server's variables may be read only after this join; until then its thread can still be
  // changing them.
  server.Join();
  EXPECT_GT(server.Int("s"), 0);
  EXPECT_EQ(server.Text("peer"), "127.0.0.1");
  EXPECT_EQ(server.Int("got"), 5);
  EXPECT_EQ(server.Text("buf"), "hello");
  // The client sent "abcd", the first 4 bytes of "abcdef". The text already in the buffer variable
  // sets the limit, so one byte is left unread.
  EXPECT_EQ(server.Int("got2"), 3);  // at most the length of "abc"
  EXPECT_EQ(server.Text("small"), "abc");
  EXPECT_EQ(server.Int("closed"), 0);
  // A successful close also resets the script's handle variable to -1.
  EXPECT_EQ(server.Int("after"), -1);
  EXPECT_EQ(client.Int("o"), client.Int("h"));
  EXPECT_GT(client.Int("h"), 0);
  // A length of 0 writes the whole text, here the 5 bytes of "hello". A positive length writes
  // that many bytes, and one beyond the end of the text, 5 for "abc", is refused with -100.
  EXPECT_EQ(client.Int("w"), 5);
  EXPECT_EQ(client.Int("r"), 5);
  EXPECT_EQ(client.Text("buf"), "hello");
  EXPECT_EQ(client.Int("w4"), 4);
  EXPECT_EQ(client.Int("too"), -100);
}

TEST(Tcp, RefusedPortAndNoPendingConnection) {
  TempDir dir;
  int port = FreePort();
  // The same port serves twice: nothing listens on it for the first TcpOpen, and later srv2 holds
  // it so that the third TcpServer must fail. c starts at 5 so that the -1 checked below can only
  // come from TcpAccept.
  NetScript s(dir, WithPort(R"(h = 0;
o = TcpOpen("127.0.0.1", @P, 3, h);
bad = 0;
l = TcpOpen("no-such-host.invalid", 80, 3, bad);
srv = 0;
TcpServer(0, 0, srv);
c = 5;
a = "";
acc = TcpAccept(srv, c, a);
srv2 = 0;
second = TcpServer(@P, 1, srv2);
srv3 = 0;
again = TcpServer(@P, 1, srv3);
)", port));
  ASSERT_TRUE(s.Run());
  // The return value and the handle variable carry different codes here: -5 is returned while h
  // becomes -2.
  EXPECT_EQ(s.Int("o"), -5);
  EXPECT_EQ(s.Int("h"), -2);
  // Names under .invalid are reserved and never resolve, so this fails at the lookup and not at
  // the connection.
  EXPECT_EQ(s.Int("l"), -2);
  EXPECT_EQ(s.Int("acc"), -1);
  EXPECT_EQ(s.Int("c"), -1);
  EXPECT_GT(s.Int("second"), 0);
  EXPECT_EQ(s.Int("again"), -1);  // the port is in use
  EXPECT_EQ(s.Int("srv3"), -1);
}

// Handles are descriptors: a script may only use and close its own.
TEST(Tcp, ForeignHandlesAreRefusedAndOwnAreClosedAtTheEnd) {
  TempDir dir;
  // This descriptor is open and valid in the process, so the refusals below show that ownership is
  // checked, not merely whether the number is in use.
  int foreign = open("/dev/null", O_RDONLY);
  ASSERT_GE(foreign, 0);
  NetScript s(dir, Replace(R"(f = @F;
c = TcpClose(f);
fAfter = f;
sent = 0;
w = TcpWrite(@F, "x", 0, sent);
buf = 0;
n = 0;
r = TcpRead(@F, buf, n);
t = 0;
tt = TcpTest(@F, t);
u = UdpClose(@F);
srv = 0;
TcpServer(0, 0, srv);
ud = UdpOpen(0);
uc = TcpClose(ud);
)", "@F", std::to_string(foreign)));
  ASSERT_TRUE(s.Run());
  EXPECT_EQ(s.Int("c"), -1);
  // A refused close leaves the handle variable as it was, unlike a successful one, which sets it
  // to -1.
  EXPECT_EQ(s.Int("fAfter"), foreign);
  EXPECT_EQ(s.Int("w"), -1);
  EXPECT_EQ(s.Int("r"), -1);
  EXPECT_EQ(s.Int("tt"), -1);
  EXPECT_EQ(s.Int("u"), -1);
  EXPECT_EQ(s.Int("uc"), -1);  // a UDP socket is not closed by TcpClose
  EXPECT_NE(fcntl(foreign, F_GETFD), -1) << "the foreign descriptor was closed";
  // The numbers are copied now because End() destroys the script instance that holds these
  // variables.
  int srv = s.Int("srv"), udp = s.Int("ud");
  ASSERT_GT(srv, 0);
  EXPECT_NE(fcntl(srv, F_GETFD), -1);
  s.End();
  // F_GETFD fails once a descriptor is closed. Nothing may open a file or socket between End() and
  // these two checks: the kernel hands out the lowest free number, and a reused one would look
  // like a leak.
  EXPECT_EQ(fcntl(srv, F_GETFD), -1) << "the script's sockets stay open after it ended";
  EXPECT_EQ(fcntl(udp, F_GETFD), -1);
  close(foreign);
}

// A blocking read on an accepted socket gives way when the line is stopped.
TEST(Tcp, ReadOnAcceptedSocketEndsWhenTheScriptStops) {
  TempDir dir;
  int port = FreePort();
  NetScript server(dir, WithPort(R"(h = 0;
s = TcpServer(@P, 5, h);
c = -1;
peer = "";
while (c < 0)
{
  TcpAccept(s, c, peer);
  Sleep(0.02);
}
buf = 0;
n = 0;
got = TcpRead(c, buf, n);
)", port), 953);
  server.Start();
  NetScript client(dir, WithPort(R"(h = 0;
o = -1;
while (o < 0)
{
  o = TcpOpen("127.0.0.1", @P, 5, h);
  Sleep(0.02);
}
)", port), 954);
  ASSERT_TRUE(client.Run());
  // The client keeps its connection open and silent; stopping the server
  // line must end its read.
  for (int i = 0; i < 100 && server.script().runState.currentPos.load() < 0; ++i) usleep(20000);
  // A further 200 ms lets the server accept the connection and enter TcpRead. A stop that came
  // earlier could end the script in its accept loop, before got is set.
  usleep(200000);
  server.Stop();
  server.Join();
  EXPECT_EQ(server.Int("got"), -1);
}

TEST(Udp, RoundTripBetweenTwoLines) {
  TempDir dir;
  int port = FreePort();
  // The echo line takes one datagram and answers to the address and port that UdpRecv reported,
  // since the other side's port is chosen by the kernel.
  NetScript echo(dir, WithPort(R"(u = UdpOpen(@P);
from = "";
fromPort = 0;
data = "";
n = UdpRecv(u, from, fromPort, data);
s = UdpSend(u, from, fromPort, data + "!");
)", port), 955);
  echo.Start();
  // A datagram sent before the echo line has opened its port is lost without a reply, so "ping" is
  // repeated every 50 ms until an answer is waiting, for about ten seconds at most.
  NetScript peer(dir, WithPort(R"(u = UdpOpen(0);
e1 = UdpSend(u, "127.0.0.1", @P, "");
e2 = UdpSend(u, 5, @P, "x");
e3 = UdpSend(u, "no-such-host.invalid", @P, "x");
s = 0;
ready = 0;
tries = 0;
while (ready <= 0 && tries < 200)
{
  s = UdpSend(u, "127.0.0.1", @P, "ping");
  Sleep(0.05);
  ready = UdpTest(u);
  tries++;
}
from = "";
fromPort = 0;
data = "";
n = UdpRecv(u, from, fromPort, data);
c = UdpClose(u);
c2 = UdpClose(u);
)", port), 956);
  ASSERT_TRUE(peer.Run());
  echo.Join();
  EXPECT_EQ(echo.Int("n"), 4);
  // Several pings may have been sent by then, but a datagram is received as a unit, so the text
  // holds just one of them.
  EXPECT_EQ(echo.Text("data"), "ping");
  EXPECT_EQ(echo.Text("from"), "127.0.0.1");
  EXPECT_EQ(echo.Int("s"), 5);
  EXPECT_EQ(peer.Int("e1"), -100);
  EXPECT_EQ(peer.Int("e2"), -200);
  EXPECT_EQ(peer.Int("e3"), -2);
  EXPECT_EQ(peer.Int("s"), 4);
  EXPECT_EQ(peer.Int("n"), 5);
  EXPECT_EQ(peer.Text("data"), "ping!");
  // The reply comes from the socket bound to the echo line's port, so that port is what the peer
  // sees as the sender's.
  EXPECT_EQ(peer.Int("fromPort"), port);
  EXPECT_EQ(peer.Int("c"), 0);
  EXPECT_EQ(peer.Int("c2"), -1);
}

}  // namespace
}  // namespace vz::test
