// The SDP reader on bodies as phones, PBXs and carriers send them, on
// malformed bodies (among them the inputs fuzzing found), and at its limits.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "lines/sip/SdpReader.h"
#include "lines/sip/SipMapping.h"

namespace vz::test {
namespace {

using namespace vz::sip;

// Joins lines with CRLF, as a body on the wire ends each of them.
std::string Body(std::initializer_list<std::string> lines) {
  // The last line gets its CRLF too, so a body that ends without one has to be written out by
  // hand.
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

const std::string kHead = "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n";

// The types are those the trunk can use, in the order of the m= line: "0 8 18 101" gives {0, 8},
// with 101 split off as the event type and G.729 left out. An event type of -1 means none was
// offered. The directions are seen from the sender of the body, so a=sendonly gives sending true
// and receiving false, and so does the old hold address 0.0.0.0.
TEST(SdpReaderTest, OffersFromPhonesAndTrunksGiveTheirAudio) {
  struct Case {
    const char* name;
    std::string body;
    std::string address;
    int port;
    std::vector<int> types;
    int eventType;
    bool sending, receiving;
  } cases[] = {
      {"desk phone, static payloads and event 101",
       Body({"v=0", "o=Cisco-SIPUA 4711 0 IN IP4 192.0.2.20", "s=SIP Call", "c=IN IP4 192.0.2.20", "t=0 0",
             "m=audio 16384 RTP/AVP 0 8 18 101", "a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
             "a=rtpmap:18 G729/8000", "a=fmtp:18 annexb=no", "a=rtpmap:101 telephone-event/8000",
             "a=fmtp:101 0-15", "a=ptime:20", "a=sendrecv"}),
       "192.0.2.20", 16384, {0, 8}, 101, true, true},
      {"PBX preferring A-law, event type in upper case",
       Body({"v=0", "o=- 1234 1234 IN IP4 192.0.2.10", "s=Asterisk", "c=IN IP4 192.0.2.10", "t=0 0",
             "m=audio 10000 RTP/AVP 8 0 3 101", "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000",
             "a=rtpmap:3 GSM/8000", "a=rtpmap:101 TELEPHONE-EVENT/8000", "a=fmtp:101 0-16", "a=maxptime:150",
             "a=sendrecv"}),
       "192.0.2.10", 10000, {8, 0}, 101, true, true},
      // The 16 kHz event type goes with a wideband codec; ours is the 8 kHz one.
      {"carrier, dynamic event types at two clock rates",
       Body({"v=0", "o=SBC 99 2 IN IP4 203.0.113.5", "s=-", "c=IN IP4 203.0.113.5", "t=0 0",
             "m=audio 20000 RTP/AVP 9 0 97 96", "a=rtpmap:9 G722/8000", "a=rtpmap:97 telephone-event/16000",
             "a=rtpmap:96 telephone-event/8000", "a=fmtp:96 0-15"}),
       "203.0.113.5", 20000, {0}, 96, true, true},
      {"softphone over IPv6",
       Body({"v=0", "o=linphone 1 1 IN IP6 2001:db8::7", "s=Talk", "c=IN IP6 2001:db8::7", "t=0 0",
             "m=audio 7078 RTP/AVP 8 101", "a=rtpmap:101 telephone-event/8000"}),
       "2001:db8::7", 7078, {8}, 101, true, true},
      {"hold the old way: address 0.0.0.0",
       Body({"v=0", "o=- 1 2 IN IP4 192.0.2.20", "s=-", "c=IN IP4 0.0.0.0", "t=0 0", "m=audio 16384 RTP/AVP 0"}),
       "0.0.0.0", 16384, {0}, -1, true, false},
      {"hold with sendonly for the whole session",
       Body({"v=0", "o=- 1 2 IN IP4 192.0.2.20", "s=-", "c=IN IP4 192.0.2.20", "t=0 0", "a=sendonly",
             "m=audio 16384 RTP/AVP 0"}),
       "192.0.2.20", 16384, {0}, -1, true, false},
      {"the stream's direction wins over the session's",
       Body({"v=0", "o=- 1 2 IN IP4 192.0.2.20", "s=-", "c=IN IP4 192.0.2.20", "t=0 0", "a=inactive",
             "m=audio 16384 RTP/AVP 0", "a=recvonly"}),
       "192.0.2.20", 16384, {0}, -1, false, true},
      {"video first, audio with its own address",
       Body({"v=0", "o=- 1 1 IN IP4 192.0.2.30", "s=-", "c=IN IP4 192.0.2.30", "t=0 0",
             "m=video 9000 RTP/AVP 96", "a=rtpmap:96 H264/90000", "a=sendonly", "m=audio 4000 RTP/AVP 8",
             "c=IN IP4 192.0.2.31"}),
       "192.0.2.31", 4000, {8}, -1, true, true},
      {"a rejected audio stream, then the one to use",
       Body({"v=0", "o=- 1 1 IN IP4 192.0.2.30", "s=-", "c=IN IP4 192.0.2.30", "t=0 0",
             "m=audio 0 RTP/SAVP 0", "m=audio 4002 RTP/AVP 0"}),
       "192.0.2.30", 4002, {0}, -1, true, true},
      {"T.38 beside audio", Body({"v=0", "o=- 1 1 IN IP4 192.0.2.30", "s=-", "c=IN IP4 192.0.2.30", "t=0 0",
                                  "m=image 4004 udptl t38", "a=T38FaxVersion:0", "m=audio 4002 RTP/AVP 8"}),
       "192.0.2.30", 4002, {8}, -1, true, true},
      {"multicast address with TTL and count",
       Body({"v=0", "o=- 1 1 IN IP4 192.0.2.30", "s=-", "c=IN IP4 224.2.1.1/127/3", "t=0 0",
             "m=audio 4000/2 RTP/AVP 0"}),
       "224.2.1.1", 4000, {0}, -1, true, true},
      {"LF line ends", "v=0\no=- 1 1 IN IP4 10.0.0.9\ns=-\nc=IN IP4 10.0.0.9\nt=0 0\nm=audio 4000 RTP/AVP 8\na=sendonly\n",
       "10.0.0.9", 4000, {8}, -1, true, false},
      {"CR line ends", "v=0\ro=- 1 1 IN IP4 10.0.0.9\rs=-\rc=IN IP4 10.0.0.9\rt=0 0\rm=audio 4000 RTP/AVP 8\ra=recvonly\r",
       "10.0.0.9", 4000, {8}, -1, false, true},
      {"no line end after the last line, spaces after a line, a blank line",
       kHead + "m=audio 4000 RTP/AVP 0 8  \r\n\r\na=sendonly", "10.0.0.9", 4000, {0, 8}, -1, true, false},
      {"audio over plain UDP: no RTP payload types", kHead + "m=audio 4000 udp 8\r\n", "10.0.0.9", 4000, {}, -1,
       true, true},
  };
  // A stream's own lines stay with that stream: the sendonly under the video does not reach the
  // audio after it, while the audio's own c= replaces the session's. An audio stream with port 0
  // is passed over for the next one, so the rejected stream leads to port 4002.
  for (const Case& c : cases) {
    AudioMedia m;
    ASSERT_TRUE(ParseAudioMedia(c.body, &m)) << c.name;
    EXPECT_EQ(std::tie(m.address, m.port, m.audioTypes, m.eventType, m.sending, m.receiving),
              std::tie(c.address, c.port, c.types, c.eventType, c.sending, c.receiving))
        << c.name;
  }
}

// Bodies that read as SDP but give no audio stream to use.
TEST(SdpReaderTest, BodiesWithoutAnAudioStreamToUse) {
  const std::string cases[] = {
      kHead + "m=audio 0 RTP/AVP 0\r\nm=video 5000 RTP/AVP 96\r\n",  // audio rejected
      kHead,                                                          // no media at all
      // Audio but no address for it: no session c= and none in the stream.
      "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n",
  };
  // Checking both functions tells the two outcomes apart: the reader accepts the body, and only
  // the search for audio fails.
  for (const std::string& body : cases) {
    EXPECT_TRUE(ReadSdpBody(body).has_value()) << body;
    AudioMedia m;
    EXPECT_FALSE(ParseAudioMedia(body, &m)) << body;
  }
}

TEST(SdpReaderTest, MalformedBodiesAreRefused) {
  // Each number is tried just outside its range or near it: port 70000 is over 65535, TTL 256 over
  // 255, payload type 128 over 127. An IPv4 group takes a TTL and a count, an IPv6 group only a
  // count, so "/3/1" is one part too many there. The body with a NUL gives its length, 7, because
  // a plain literal would end at the NUL.
  const std::string cases[] = {
      // Found by fuzzing: odd bytes in the protocol, a SIP header as a media line,
      // a media line behind a bare CR, an empty connection address.
      kHead + "m=audio 4000 RTP/A\xff\xff~\xfe\xa2\x1d(P=IN IP4 0.0.0.0\r\n",
      kHead + "m=audio 4000 46:@pbx>;tag=155R8\r\n",
      kHead + "t=0 0\rm=audio 044000 UDP\xd1\xd1\xd1\xd1\r\n",
      kHead + "m=audio 4000 RTP/AVP 8\r\nc=IN IP4 /10\r\n",
      // Not SDP, or not version 0, or a version line later on.
      "", "\r\n", "not sdp at all", "o=- 1 1 IN IP4 10.0.0.9\r\nv=0\r\n", "v=1\r\n", kHead + "v=0\r\n",
      kHead + "=audio\r\n", kHead + "m audio 4000 RTP/AVP 0\r\n", kHead + "7=x\r\n",
      // Control bytes.
      kHead + "m=audio 4000 RTP/AVP 8\r\na=x\x01\r\n", kHead + std::string("s=a\0b\r\n", 7),
      // Connections.
      kHead + "c=IN IP4\r\n", kHead + "c=IN IP4 300.1.1.1\r\n", kHead + "c=IN IP4 pbx.example.com\r\n",
      kHead + "c=IN IP6 10.0.0.1\r\n", kHead + "c=IN IP4 2001:db8::1\r\n", kHead + "c=ATM NSAP 47.0091\r\n",
      kHead + "c=IN IP4 224.2.1.1/256\r\n", kHead + "c=IN IP4 224.2.1.1/127/0\r\n",
      kHead + "c=IN IP4 224.2.1.1/127/3/1\r\n", kHead + "c=IN IP6 ff15::101/3/1\r\n",
      kHead + "c=IN IP4 10.0.0.1 extra\r\n",
      // Media lines.
      kHead + "m=audio 70000 RTP/AVP 0\r\n", kHead + "m=audio -1 RTP/AVP 0\r\n", kHead + "m=audio 4000/0 RTP/AVP 0\r\n",
      kHead + "m=audio +4000 RTP/AVP 0\r\n", kHead + "m=audio 4000 RTP/AVP\r\n", kHead + "m=audio 4000 RTP/AVP 128\r\n",
      kHead + "m=audio 4000 RTP/AVP PCMU\r\n", kHead + "m=audio 4000 RTP//AVP 0\r\n", kHead + "m=audio 4000\r\n",
      // rtpmap attributes.
      kHead + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 telephone-event\r\n",
      kHead + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:300 telephone-event/8000\r\n",
      kHead + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 telephone-event/0\r\n",
      kHead + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96 L16/8000/1/2\r\n",
      kHead + "m=audio 4000 RTP/AVP 96\r\na=rtpmap:96\r\n",
  };
  // One bad line refuses the whole body, even when a good audio line stands before it, as in the
  // case with the control byte 0x01. ParseAudioMedia must then fail as well and not use what was
  // read so far.
  for (const std::string& body : cases) {
    EXPECT_FALSE(ReadSdpBody(body).has_value()) << body;
    AudioMedia m;
    EXPECT_FALSE(ParseAudioMedia(body, &m)) << body;
  }
}

// Each limit holds a body just at it and refuses one just beyond it.
TEST(SdpReaderTest, LimitsRefuseCleanly) {
  // Ports run 4000, 4002, 4004 and so on. The body at the limit must keep to every other rule too:
  // if kMaxSdpMedia is raised, five lines plus the sections must still fit kMaxSdpLines and
  // kMaxSdpBody, and the last port must stay within 65535.
  auto mediaSections = [](size_t n) {
    std::string body = kHead;
    for (size_t i = 0; i < n; ++i) body += "m=audio " + std::to_string(4000 + 2 * i) + " RTP/AVP 0\r\n";
    return body;
  };
  // The remainder keeps each type within 0 to 127, since 128 would be refused for its value and
  // not for the count. From the 129th format on, the types start again at 0.
  auto formats = [](size_t n) {
    std::string body = kHead + "m=audio 4000 RTP/AVP";
    for (size_t i = 0; i < n; ++i) body += " " + std::to_string(i % 128);
    return body + "\r\n";
  };
  // Counting starts at 5 for the lines already in kHead, so lines(7) adds two. An n below 5 gives
  // kHead unchanged.
  auto lines = [](size_t n) {
    std::string body = kHead;
    for (size_t i = 5; i < n; ++i) body += "a=x\r\n";
    return body;
  };
  // The filler is what remains after the head, "s=" and the final CRLF. With n = 100 the text so
  // far is 63 bytes, so 35 letters and 2 line-end bytes make exactly 100. An n under 65 would wrap
  // the unsigned subtraction.
  auto bytes = [](size_t n) {
    std::string body = kHead + "s=";
    return body + std::string(n - body.size() - 2, 'x') + "\r\n";
  };
  struct Case {
    const char* name;
    std::string atLimit, beyond;
  } cases[] = {
      {"media sections", mediaSections(kMaxSdpMedia), mediaSections(kMaxSdpMedia + 1)},
      {"formats", formats(kMaxSdpFormats), formats(kMaxSdpFormats + 1)},
      {"lines", lines(kMaxSdpLines), lines(kMaxSdpLines + 1)},
      {"bytes", bytes(kMaxSdpBody), bytes(kMaxSdpBody + 1)},
  };
  // The two bodies of a case differ by one unit, so a limit that is off by one in either direction
  // fails here.
  for (const Case& c : cases) {
    EXPECT_TRUE(ReadSdpBody(c.atLimit).has_value()) << c.name;
    EXPECT_FALSE(ReadSdpBody(c.beyond).has_value()) << c.name;
  }
}

// What the reader keeps beyond the audio stream the trunk takes.
TEST(SdpReaderTest, KeepsConnectionsStreamsAndMaps) {
  // The three streams differ in what they take from the session: the audio sets a direction but no
  // connection, the data stream sets a connection but no direction, and the video sets neither.
  std::optional<SdpSession> sdp = ReadSdpBody(Body({
      "v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 224.2.1.1/127/3", "c=IN IP4 192.0.2.99", "t=0 0",
      "m=audio 5004/2 RTP/AVP 97 0", "a=rtpmap:97 L16/16000/2", "a=rtpmap:97 L8/8000", "a=sendonly",
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "c=IN IP6 ff15::101/3",
      "m=video 5006 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 VP8/90000",
  }));
  ASSERT_TRUE(sdp.has_value());
  ASSERT_TRUE(sdp->connection.has_value());
  EXPECT_EQ(sdp->connection->address, "224.2.1.1");  // the first c= of a level
  EXPECT_EQ(sdp->connection->ttl, 127);
  EXPECT_EQ(sdp->connection->count, 3);
  ASSERT_EQ(sdp->media.size(), 3u);

  const SdpMedia& audio = sdp->media[0];
  EXPECT_EQ(audio.port, 5004);
  EXPECT_EQ(audio.portCount, 2);
  EXPECT_TRUE(audio.rtp);
  EXPECT_EQ(audio.payloadTypes, (std::vector<int>{97, 0}));
  // Type 97 is mapped twice, to L16 and then to L8, and the later line changes nothing. Type 0 has
  // no a=rtpmap line, so its lookup gives null even though it is a known static type: callers have
  // to handle null for a type that is listed.
  const SdpRtpMap* l16 = audio.RtpMapOf(97);
  ASSERT_NE(l16, nullptr);
  EXPECT_EQ(l16->encoding, "L16");  // the first map of a payload type
  EXPECT_EQ(l16->clockRate, 16000u);
  EXPECT_EQ(l16->channels, 2);
  EXPECT_EQ(audio.RtpMapOf(0), nullptr);
  EXPECT_EQ(sdp->DirectionOf(audio), SdpDirection::kSendOnly);
  // The pointers are compared, not the contents: a stream without its own c= gets the session's
  // connection object itself, so the result must not be used after the session is gone.
  EXPECT_EQ(sdp->ConnectionOf(audio), &*sdp->connection);

  // A format that is not a number is accepted here because the protocol is not RTP; under RTP/AVP,
  // "PCMU" in the same place refuses the body. For IPv6 the number after the slash is the count,
  // where IPv4 has the TTL first.
  const SdpMedia& data = sdp->media[1];
  EXPECT_FALSE(data.rtp);
  EXPECT_TRUE(data.payloadTypes.empty());
  ASSERT_NE(sdp->ConnectionOf(data), nullptr);
  EXPECT_TRUE(sdp->ConnectionOf(data)->ip6);
  EXPECT_EQ(sdp->ConnectionOf(data)->address, "ff15::101");
  EXPECT_EQ(sdp->ConnectionOf(data)->count, 3);
  // The audio's sendonly does not carry over to the next stream; with no direction at either level
  // the result is sendrecv.
  EXPECT_EQ(sdp->DirectionOf(data), SdpDirection::kSendRecv);

  // RTP is recognised inside a longer protocol name as well, so 96 is read as a payload type, and
  // the name itself is kept whole.
  const SdpMedia& video = sdp->media[2];
  EXPECT_TRUE(video.rtp);
  EXPECT_EQ(video.proto, "UDP/TLS/RTP/SAVPF");
  EXPECT_EQ(video.payloadTypes, std::vector<int>{96});
}

}  // namespace
}  // namespace vz::test
