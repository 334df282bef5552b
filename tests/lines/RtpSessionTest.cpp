// A SIP call's RTP session against a plain UDP socket standing in for the
// peer: audio both ways (A-law and mu-law), reordered packets through the
// jitter buffer, RFC 4733 digits both ways, and packets that must be dropped.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "SipKit.h"
#include "lines/sip/JitterBuffer.h"
#include "lines/sip/RtpSession.h"
#include "media/G711.h"

namespace vz::test {
namespace {

using sip::RtpPeer;
using sip::RtpSession;

std::vector<uint8_t> Packet(int type, uint16_t seq, uint32_t ts, const std::vector<uint8_t>& payload, uint32_t ssrc = 0x1234) {
  const uint8_t header[] = {0x80, static_cast<uint8_t>(type), static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8),
                            static_cast<uint8_t>(ts), static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                            static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  // Sized once: GCC 12 at -O2 takes an insert after a short initializer
  // list for an out-of-bounds copy (-Warray-bounds).
  std::vector<uint8_t> p(sizeof header + payload.size());
  std::copy(std::begin(header), std::end(header), p.begin());
  std::copy(payload.begin(), payload.end(), p.begin() + sizeof header);
  return p;
}

// An address literal of either family with a port, as the socket calls take it.
sockaddr_storage Address(const char* literal, int port, socklen_t* length) {
  sockaddr_storage s{};
  if (std::strchr(literal, ':')) {
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, literal, &a.sin6_addr);
    *length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, literal, &a.sin_addr);
    *length = sizeof a;
  }
  return s;
}

// A UDP socket on a loopback address, sending to the session on the
// loopback of its own family and reading what the session sends.
struct Peer {
  explicit Peer(const char* address = "127.0.0.1") : target(std::strchr(address, ':') ? "::1" : "127.0.0.1") {
    socklen_t len = 0;
    sockaddr_storage a = Address(address, 0, &len);
    fd = socket(a.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                         : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }
  ~Peer() { close(fd); }
  void Send(int toPort, const std::vector<uint8_t>& bytes) {
    socklen_t len = 0;
    sockaddr_storage a = Address(target, toPort, &len);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), len);
  }
  // The next datagram, empty when none comes within a second.
  std::vector<uint8_t> Next() {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return {};
    std::vector<uint8_t> b(2048);
    ssize_t n = recv(fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
  }
  const char* target;
  int fd, port;
};

// The session and its peer on the loopback of one family; otherHost is
// another loopback address of that family, when it has one.
struct Loopback {
  const char* address;
  const char* otherHost;
};

class RtpSessionTest : public ::testing::TestWithParam<Loopback> {
 protected:
  void SetUp() override {
    port = session.Open(GetParam().address, 0, 0);
    ASSERT_GT(port, 0);
    EXPECT_EQ(port % 2, 0);  // RTCP takes the odd port above
    ASSERT_TRUE(session.SetPeer(RtpPeer{GetParam().address, peer.port, 8, 101, true}));
  }
  // Runs media steps with a silent line until `done` or 200 steps; returns the digits received.
  template <class F>
  std::string StepUntil(F done, std::vector<std::vector<uint8_t>>* frames = nullptr) {
    uint8_t out[160], in[160];
    std::memset(out, 0xD5, sizeof out);
    std::string digits;
    for (int i = 0; i < 200 && !done(digits); ++i) {
      session.Exchange(out, in, &digits);
      if (frames) frames->emplace_back(in, in + 160);
    }
    return digits;
  }

  Peer peer{GetParam().address};
  RtpSession session;
  int port = 0;
};

INSTANTIATE_TEST_SUITE_P(Families, RtpSessionTest,
                         ::testing::Values(Loopback{"127.0.0.1", "127.0.0.2"}, Loopback{"::1", nullptr}),
                         [](const ::testing::TestParamInfo<Loopback>& info) {
                           return std::string(std::strchr(info.param.address, ':') ? "IPv6" : "IPv4");
                         });

TEST_P(RtpSessionTest, SendsTheLinesAudioInTheNegotiatedFormat) {
  uint8_t out[160], in[160];
  for (int i = 0; i < 160; ++i) out[i] = static_cast<uint8_t>(i);
  std::string digits;
  session.Exchange(out, in, &digits);
  EXPECT_TRUE(peer.Next().empty());  // nothing before answer or early media
  session.SetSending(true);
  for (int type : {8, 0}) {
    session.SetPeer(RtpPeer{GetParam().address, peer.port, type, 101, true});
    session.Exchange(out, in, &digits);
    std::vector<uint8_t> p = peer.Next();
    ASSERT_EQ(p.size(), 172u);
    EXPECT_EQ(p[1] & 0x7F, type);
    for (int i = 0; i < 160; ++i) {
      uint8_t want = type == 8 ? out[i] : EncodeMuLaw(DecodeALaw(out[i]));
      ASSERT_EQ(p[12 + i], want) << type << " sample " << i;
    }
  }
  session.SetPeer(RtpPeer{GetParam().address, peer.port, 8, 101, false});  // the peer holds the call
  session.Exchange(out, in, &digits);
  EXPECT_TRUE(peer.Next().empty());
}

TEST_P(RtpSessionTest, ReorderedPacketsComeOutInOrderAndMuLawBecomesALaw) {
  // Three 20 ms packets sent out of order: 1, 3, 2; the second one in mu-law.
  peer.Send(port, Packet(8, 1, 1000, std::vector<uint8_t>(160, 0x11)));
  peer.Send(port, Packet(8, 3, 1320, std::vector<uint8_t>(160, 0x33)));
  peer.Send(port, Packet(0, 2, 1160, std::vector<uint8_t>(160, EncodeMuLaw(DecodeALaw(0x22)))));
  std::vector<std::vector<uint8_t>> frames;
  StepUntil([&](const std::string&) { return frames.size() >= 6; }, &frames);
  std::vector<uint8_t> heard;
  for (auto& f : frames) {
    if (f[0] != 0xD5) heard.push_back(f[0]);
  }
  EXPECT_EQ(heard, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_P(RtpSessionTest, DigitsArriveOnceFromThePeerOnly) {
  auto event = [](uint8_t code, bool end, uint16_t duration) {
    return std::vector<uint8_t>{code, static_cast<uint8_t>(end ? 0x8A : 0x0A), static_cast<uint8_t>(duration >> 8),
                                static_cast<uint8_t>(duration)};
  };
  // Digit 5: three packets of one event, the end packet repeated.
  for (uint16_t seq = 1; seq <= 3; ++seq) peer.Send(port, Packet(101, seq, 8000, event(5, seq == 3, seq * 160)));
  peer.Send(port, Packet(101, 4, 8000, event(5, true, 480)));
  EXPECT_EQ(StepUntil([](const std::string& d) { return !d.empty(); }), "5");
  // Another port of the peer's address (the first one was latched), another
  // loopback address, a damaged packet and an oversized one: all dropped.
  Peer otherPort(GetParam().address);
  otherPort.Send(port, Packet(101, 5, 9000, event(7, false, 160)));
  long drops = 3;
  if (GetParam().otherHost) {
    Peer otherHost(GetParam().otherHost);
    otherHost.Send(port, Packet(101, 6, 9160, event(8, false, 160)));
    ++drops;
  }
  peer.Send(port, {0x80, 101, 0, 7});
  peer.Send(port, Packet(8, 8, 9320, std::vector<uint8_t>(1800, 0xAA)));
  peer.Send(port, Packet(101, 9, 9480, event(11, false, 160)));  // '#', the one that counts
  EXPECT_EQ(StepUntil([](const std::string& d) { return !d.empty(); }), "#");
  EXPECT_GE(session.Stats().dropped, drops);
}

TEST_P(RtpSessionTest, DigitsGoOutAsTelephoneEvents) {
  session.SetSending(true);
  ASSERT_TRUE(session.QueueDigits("1#"));
  EXPECT_TRUE(session.SendingDigits());
  StepUntil([&](const std::string&) { return !session.SendingDigits(); });
  EXPECT_FALSE(session.SendingDigits());
  std::string sent;
  int ends = 0;
  for (std::vector<uint8_t> p = peer.Next(); !p.empty(); p = peer.Next()) {
    if ((p[1] & 0x7F) != 101) continue;
    ASSERT_EQ(p.size(), 16u);
    if (p[1] & 0x80) sent += "0123456789*#ABCD"[p[12]];  // the marker starts an event
    if (p[13] & 0x80) ++ends;
  }
  EXPECT_EQ(sent, "1#");
  EXPECT_EQ(ends, 6);  // each end packet three times
  session.SetPeer(RtpPeer{GetParam().address, peer.port, 8, -1, true});
  EXPECT_FALSE(session.QueueDigits("2"));  // the peer takes no events: the card sends them in the audio
}

// Which peers a session's sockets can reach follows their own address: one
// family, or both from the IPv6 wildcard; the IPv4 hold address from any
// IPv6 socket; a host name is never a peer.
TEST(RtpSessionPeers, ThePeersFamilyMustBeOneTheSocketsReach) {
  struct Case {
    const char* local;
    const char* peer;
    bool reached;
  };
  const Case cases[] = {{"127.0.0.1", "127.0.0.1", true},  {"127.0.0.1", "::1", false},
                        {"::1", "::1", true},              {"::1", "127.0.0.1", false},
                        {"::1", "0.0.0.0", true},          {"127.0.0.1", "::", false},
                        {"::1", "localhost", false},       {"127.0.0.1", "localhost", false}};
  for (const Case& c : cases) {
    RtpSession session;
    ASSERT_GT(session.Open(c.local, 0, 0), 0) << c.local;
    EXPECT_EQ(session.SetPeer(RtpPeer{c.peer, 4000, 8, 101, true}), c.reached) << c.local << " to " << c.peer;
  }
}

// A session on the IPv6 wildcard talks to an IPv4 peer and an IPv6 peer
// alike (one after the other, as a re-INVITE may move the call).
TEST(RtpSessionPeers, TheIpv6WildcardReachesBothFamilies) {
  RtpSession session;
  int port = session.Open("::", 0, 0);
  ASSERT_GT(port, 0);
  session.SetSending(true);
  uint32_t eventTime = 8000;
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    Peer peer(address);
    ASSERT_TRUE(session.SetPeer(RtpPeer{address, peer.port, 8, 101, true}));
    peer.Send(port, Packet(101, 1, eventTime += 800, {9, 0x8A, 0, 160}));
    uint8_t out[160], in[160];
    std::memset(out, 0x5A, sizeof out);
    std::string digits;
    for (int i = 0; i < 200 && digits.empty(); ++i) session.Exchange(out, in, &digits);
    EXPECT_EQ(digits, "9");
    std::vector<uint8_t> p = peer.Next();
    ASSERT_EQ(p.size(), 172u);
    EXPECT_EQ(p[12], 0x5A);
  }
}

TEST(JitterBufferTest, LatePacketsAreDroppedAndTheDelayGrowsWithJitter) {
  sip::JitterBuffer jb;
  std::vector<uint8_t> payload(160, 0x55);
  uint8_t frame[160];
  // Steady packets: the delay stays short.
  for (uint32_t i = 0; i < 50; ++i) {
    jb.Put(i * 160, payload.data(), 160, i * 160);
    jb.Get(frame, 0xD5);
  }
  int steady = jb.DelayFrames();
  EXPECT_LE(steady, 3);
  // A packet from long ago is too late for its frame.
  jb.Put(0, payload.data(), 160, 50 * 160);
  EXPECT_EQ(jb.Late(), 1);
  // Arrivals swinging by 60 ms: the playout delay grows to cover them.
  for (uint32_t i = 50; i < 150; ++i) {
    jb.Put(i * 160, payload.data(), 160, i * 160 + (i % 2) * 480);
    jb.Get(frame, 0xD5);
  }
  EXPECT_GT(jb.DelayFrames(), steady);
  EXPECT_LE(jb.DelayFrames(), sip::JitterBuffer::kMaxFrames);
}

}  // namespace
}  // namespace vz::test
