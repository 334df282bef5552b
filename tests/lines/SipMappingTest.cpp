// The SIP side of a SIP trunk without a network: causes both ways, the
// numbers an INVITE gives the IAM, and the audio part of SDP.
#include <gtest/gtest.h>

#include <cstring>

#include "lines/sip/SipMapping.h"

namespace vz::test {
namespace {

using namespace vz::sip;

TEST(SipMappingTest, CausesMapBothWaysAsGatewaysDo) {
  struct Case {
    int status, cause;
  } fromStatus[] = {{404, 1}, {486, 17}, {600, 17}, {480, 18}, {408, 102}, {403, 21}, {484, 28}, {503, 41}, {488, 127}, {699, 127}};
  for (const Case& c : fromStatus) EXPECT_EQ(CauseFromStatus(c.status), c.cause) << c.status;
  struct Back {
    int cause, status;
  } toStatus[] = {{17, 486}, {1, 404}, {19, 480}, {21, 403}, {34, 503}, {28, 484}, {102, 504}, {16, 480}, {50, 503}, {127, 500}};
  for (const Back& c : toStatus) EXPECT_EQ(StatusFromCause(c.cause).code, c.status) << c.cause;
  EXPECT_EQ(CauseFromReason("Q.850;cause=17;text=\"busy\""), 17);
  EXPECT_EQ(CauseFromReason("SIP;cause=200, Q.850 ; cause=31"), 31);
  EXPECT_EQ(CauseFromReason("SIP;cause=486"), -1);
  EXPECT_EQ(CauseFromReason("Q.850;cause=999"), -1);
}

TEST(SipMappingTest, InviteNumbersComeFromTheRightHeaders) {
  struct Case {
    InviteHeaders h;
    IncomingNumbers want;
  } cases[] = {
      {{"sip:95588@10.0.0.1;user=phone", "sip:5551234@pbx", "", "", ""}, {"95588", "5551234", "", 0}},
      // P-Asserted-Identity wins over From.
      {{"sip:95588@h", "sip:anonymous@anonymous.invalid", "\"Bob\" <sip:+8613800001111@carrier>", "", ""},
       {"95588", "8613800001111", "", 0}},
      {{"tel:95588", "<tel:5551234;phone-context=x>", "", "", ""}, {"95588", "5551234", "", 0}},
      // The last Diversion entry is the number first called.
      {{"sip:95588@h", "sip:1@h", "", "<sip:7001@h>;reason=no-answer, <sip:7000@h>;reason=unconditional", ""},
       {"95588", "1", "7000", 3}},
      {{"sip:95588@h", "sip:1@h", "", "<sip:7000@h>;reason=\"user-busy\";counter=1", ""}, {"95588", "1", "7000", 1}},
      {{"sip:95588@h", "sip:1@h", "", "", "<sip:7000@h>;index=1, <sip:95588@h?Reason=SIP%3Bcause%3D486>;index=1.1"},
       {"95588", "1", "7000", 1}},
      // A number longer than an IAM holds is cut to 29 digits.
      {{"sip:" + std::string(40, '9') + "@h", "sip:1@h", "", "", ""}, {std::string(29, '9'), "1", "", 0}},
      // Nothing that could be a number: the parts stay empty.
      {{"sip:h", "garbage", "<mailto:x@y>", "<sip:@h>", ""}, {"", "", "", 0}},
  };
  for (const Case& c : cases) {
    IncomingNumbers n = NumbersFromInvite(c.h);
    EXPECT_EQ(n.called, c.want.called) << c.h.requestUri;
    EXPECT_EQ(n.calling, c.want.calling) << c.h.from;
    EXPECT_EQ(n.originalCalled, c.want.originalCalled) << c.h.diversion << c.h.historyInfo;
    EXPECT_EQ(n.redirectReason, c.want.redirectReason) << c.h.diversion << c.h.historyInfo;
  }
}

TEST(SipMappingTest, SdpGivesTheAudioStream) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n";
  struct Case {
    std::string media;
    bool ok;
    std::string address = "";
    int port = 0;
    std::vector<int> types = {};
    int eventType = -1;
    bool sending = true, receiving = true;
  } cases[] = {
      {"m=audio 4000 RTP/AVP 0 8 96\r\na=rtpmap:96 telephone-event/8000\r\n", true, "10.0.0.9", 4000, {0, 8}, 96, true, true},
      {"m=audio 4000 RTP/AVP 8\r\na=sendonly\r\n", true, "10.0.0.9", 4000, {8}, -1, true, false},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\n", true, "0.0.0.0", 4000, {8}, -1, true, false},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP6 ::1\r\n", true, "::1", 4000, {8}, -1, true, true},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP6 ::\r\n", true, "::", 4000, {8}, -1, true, false},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP6 peer.example.net\r\n", false},
      {"m=audio 4000 RTP/AVP 8\r\na=inactive\r\n", true, "10.0.0.9", 4000, {8}, -1, false, false},
      // No common format: parsed, but nothing to send in.
      {"m=audio 4000 RTP/AVP 18 4\r\n", true, "10.0.0.9", 4000, {}, -1, true, true},
      {"m=video 5000 RTP/AVP 96\r\n", false},
      {"m=audio 0 RTP/AVP 8\r\n", false},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP4 /10\r\n", false},
  };
  for (const Case& c : cases) {
    AudioMedia m;
    ASSERT_EQ(ParseAudioMedia(head + c.media, &m), c.ok) << c.media;
    if (!c.ok) continue;
    EXPECT_EQ(m.address, c.address) << c.media;
    EXPECT_EQ(m.port, c.port) << c.media;
    EXPECT_EQ(m.audioTypes, c.types) << c.media;
    EXPECT_EQ(m.eventType, c.eventType) << c.media;
    EXPECT_EQ(m.sending, c.sending) << c.media;
    EXPECT_EQ(m.receiving, c.receiving) << c.media;
  }
  AudioMedia m;
  EXPECT_FALSE(ParseAudioMedia("not sdp at all", &m));
  // Bytes that make Sofia's parser loop for ever are refused before it sees them.
  EXPECT_FALSE(ParseAudioMedia(head + "m=audio 4000 RTP/A\xff\xff~\xfe\xa2\x1d(P=IN IP4 0.0.0.0\r\n", &m));
  EXPECT_FALSE(ParseAudioMedia(head + "m=audio 4000 46:@pbx>;tag=155R8\r\n", &m));
  EXPECT_FALSE(ParseAudioMedia(head + "m=audio 4000 RTP/AVP 8\r\na=x\x01\r\n", &m));
  EXPECT_FALSE(ParseAudioMedia(head + "t=0 0\rm=audio 044000 UDP\xd1\xd1\xd1\xd1\r\n", &m));
  // A bare CR ends a line for the parser, and for the check before it.
  ASSERT_TRUE(ParseAudioMedia(head + "m=audio 4000 RTP/AVP 8\ra=sendonly\r", &m));
  EXPECT_FALSE(m.receiving);
  ASSERT_TRUE(ParseAudioMedia(LocalSdp("127.0.0.1", 30000, 7), &m));
  EXPECT_EQ(m.audioTypes, (std::vector<int>{8, 0}));
  EXPECT_EQ(m.eventType, 101);
}

// Our own SDP names the family of the address the media is on.
TEST(SipMappingTest, OurSdpNamesTheAddressFamily) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    std::string net = std::string(std::strchr(address, ':') ? "IN IP6 " : "IN IP4 ") + address;
    std::string sdp = LocalSdp(address, 30000, 7);
    EXPECT_NE(sdp.find("\r\no=VuZir 7 7 " + net + "\r\n"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("\r\nc=" + net + "\r\n"), std::string::npos) << sdp;
    AudioMedia m;
    ASSERT_TRUE(ParseAudioMedia(sdp, &m)) << sdp;
    EXPECT_EQ(m.address, address);
    EXPECT_EQ(m.port, 30000);
  }
}

// Our answer takes the offer's preferred G.711 type and its event type,
// mirrors its direction, and parses back as what it says.
TEST(SipMappingTest, AnswerFollowsTheOffer) {
  const std::string head = "v=0\r\no=- 1 1 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n";
  struct Case {
    std::string media;
    std::string mLine;  // of the answer, "" when it refuses
    std::string direction;
  } cases[] = {
      {"m=audio 4000 RTP/AVP 0 8 96\r\na=rtpmap:96 telephone-event/8000\r\n", "m=audio 30000 RTP/AVP 0 96", "a=sendrecv"},
      {"m=audio 4000 RTP/AVP 18 8\r\n", "m=audio 30000 RTP/AVP 8", "a=sendrecv"},
      // Hold: the peer only sends, or points its audio nowhere.
      {"m=audio 4000 RTP/AVP 8 101\r\na=rtpmap:101 telephone-event/8000\r\na=sendonly\r\n",
       "m=audio 30000 RTP/AVP 8 101", "a=recvonly"},
      {"m=audio 4000 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\n", "m=audio 30000 RTP/AVP 8", "a=recvonly"},
      {"m=audio 4000 RTP/AVP 8\r\na=recvonly\r\n", "m=audio 30000 RTP/AVP 8", "a=sendonly"},
      {"m=audio 4000 RTP/AVP 8\r\na=inactive\r\n", "m=audio 30000 RTP/AVP 8", "a=inactive"},
      {"m=audio 4000 RTP/AVP 18 4\r\n", "", ""},
  };
  for (const Case& c : cases) {
    AudioMedia offer;
    ASSERT_TRUE(ParseAudioMedia(head + c.media, &offer)) << c.media;
    std::string answer = AnswerSdp(offer, LocalMedia{"127.0.0.1", 30000, 42, 3});
    if (c.mLine.empty()) {
      EXPECT_EQ(answer, "") << c.media;
      EXPECT_EQ(ChooseAudioType(offer), -1);
      continue;
    }
    EXPECT_NE(answer.find("\r\n" + c.mLine + "\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n" + c.direction + "\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("o=VuZir 42 3 IN IP4 127.0.0.1"), std::string::npos) << answer;
    AudioMedia back;
    ASSERT_TRUE(ParseAudioMedia(answer, &back)) << answer;
    EXPECT_EQ(back.audioTypes, std::vector<int>{ChooseAudioType(offer)});
    EXPECT_EQ(back.eventType, offer.eventType);
  }
}

}  // namespace
}  // namespace vz::test
