// Calls over the soft card's SIP trunk with sipp as the real peer on
// 127.0.0.1: sipp calls a script, or a script calls sipp, and each side
// checks what it got (sipp fails a call that does not follow its scenario).
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "LineScriptKit.h"
#include "SipKit.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/SoftCard.h"
#include "media/VocFile.h"

namespace vz::test {
namespace {

// A wave file of a pure tone, 8000 Hz A-law.
void WriteToneWave(const std::string& path, double hz, double seconds) {
  auto n = static_cast<uint32_t>(8000 * seconds);
  std::vector<uint8_t> out = WaveHeader(16, kWaveALaw, n);
  for (uint32_t i = 0; i < n; ++i) out.push_back(EncodeALaw(static_cast<int16_t>(6000 * std::sin(2 * M_PI * hz * i / 8000))));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

class SipCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(cardDir / "ShConfig.ini") << settings;
    std::ofstream(cardDir / "ShIndex.ini") << index;
    auto owned = std::make_unique<softcard::SoftCard>(false);
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    ASSERT_EQ(drive->initResult, 0) << card->LastErrorText();
    ASSERT_GT(card->SipPort(), 0);
    WriteToneWave(script.dir / "prompt.wav", 1000, 1.0);
  }
  TagShCall& Call(int ch) {
    if (!lines[ch]) lines[ch] = drive->MakeLine(ch, ch);
    return static_cast<TagShCall&>(*lines[ch]->call);
  }
  // Runs a script on a line, aborted if it still runs after a minute.
  bool RunScript(const std::string& source, int ch) {
    Watchdog watchdog(Call(ch).abort, 60);
    return script.Run(source, Call(ch), ch);
  }
  // sipp calling the card with a scenario.
  bool CallIn(Sipp& sipp, const std::string& scenario, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-sf", SipScenario(scenario), "127.0.0.1:" + std::to_string(card->SipPort()),
                                     "-mp", std::to_string(FreeUdpPort())};
    args.insert(args.end(), extra.begin(), extra.end());
    return sipp.Start(args, script.dir / "sipp.log");
  }
  std::string SippLog() { return ReadFile(script.dir / "sipp.log"); }
  std::string Prompt() { return "\"" + script.dir / "prompt.wav" + "\""; }

  // NoAnswerSeconds: how long an outgoing call may ring before the card cancels it.
  std::string settings = "[SoftCard]\nNoAnswerSeconds = 3\nSipAddress = 127.0.0.1\nSipPort = 0\nSipRtpPortMin = 0\n"
                         "SipMinSessionSeconds = 2\n";
  std::string index = "0-1 = 11, sip\n";
  TempDir cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::unique_ptr<TagTelLine> lines[2];
  LineScript script;
};

TEST_F(SipCallTest, IncomingCallHearsThePromptSendsAKeyAndHangsUp) {
  RtpSink sink;
  Sipp sipp;
  ASSERT_TRUE(CallIn(sipp, "uac_prompt_keys.xml", {"-set", "sink", std::to_string(sink.Port())}));
  ASSERT_TRUE(RunScript("caller = \"\";\ncallee = \"\";\nfirst = \"\";\nkeys = \"\";\nWaitRing(1);\n"
                         "GetCallerId(caller);\nGetCalleeId(callee);\nreason = GetFirstCalleeId(first);\n"
                         "Play(" + Prompt() + ");\nn = GetKeys(keys, 1, 10);\nSleep(30);\nOnDisconn();\nhandled = 1;\n",
                        0));
  EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
  EXPECT_EQ(script.Text("caller"), "5551234");
  EXPECT_EQ(script.Text("callee"), "95588");
  EXPECT_EQ(script.Text("first"), "7000");  // Diversion: reason user-busy
  EXPECT_EQ(script.Int("reason"), 1);
  EXPECT_EQ(script.Int("n"), 1);
  EXPECT_EQ(script.Text("keys"), "1");
  EXPECT_EQ(script.Int("handled"), 1);
  // The RTP that reached sipp's media address holds the 1 s prompt.
  EXPECT_GE(ToneFramesIn(sink.Audio(), 1000), 40);
}

// The trunk on ::1: sipp calls it over IPv6, the answer puts the line's
// media on ::1, the prompt reaches sipp's IPv6 media address and sipp's
// RFC 4733 digit reaches the script.
class SipCallOverIpv6Test : public SipCallTest {
 protected:
  SipCallOverIpv6Test() {
    settings = "[SoftCard]\nNoAnswerSeconds = 3\nSipAddress = ::1\nSipPort = 0\nSipRtpPortMin = 0\n";
  }
};

TEST_F(SipCallOverIpv6Test, IncomingCallHearsThePromptAndSendsAKey) {
  RtpSink sink("::1");
  Sipp sipp("::1");
  ASSERT_TRUE(sipp.Start({"-sf", SipScenario("uac_ipv6_prompt_keys.xml"), "[::1]:" + std::to_string(card->SipPort()),
                          "-mp", std::to_string(FreeUdpPort()), "-set", "sink", std::to_string(sink.Port())},
                         script.dir / "sipp.log"));
  ASSERT_TRUE(RunScript("keys = \"\";\nWaitRing(1);\nPlay(" + Prompt() + ");\nn = GetKeys(keys, 1, 10);\nSleep(30);\n"
                        "OnDisconn();\nhandled = 1;\n",
                        0));
  EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
  EXPECT_EQ(script.Text("keys"), "1");
  EXPECT_EQ(script.Int("handled"), 1);
  EXPECT_GE(ToneFramesIn(sink.Audio(), 1000), 40);
}

// The o= lines of the SDP bodies a message trace of sipp holds, other than sipp's own.
std::vector<std::string> LineOrigins(const std::string& trace) {
  std::vector<std::string> found;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("o=", 0) == 0 && line.rfind("o=sipp", 0) != 0) found.push_back(line);
  }
  return found;
}

// An INVITE without an offer, to a line that plays before it answers: the
// 183 carries the line's offer, the 200 the same one, and the answer in
// the ACK says where the audio goes (sipp fails the call on any other order).
TEST_F(SipCallTest, AnInviteWithoutAnOfferGetsOursInThe183AndTheAckBringsTheAnswer) {
  WriteToneWave(script.dir / "long.wav", 1000, 4.0);
  RtpSink sink;
  Sipp sipp;
  ASSERT_TRUE(CallIn(sipp, "uac_no_offer_early.xml",
                     {"-set", "sink", std::to_string(sink.Port()), "-trace_msg", "-message_file", script.dir / "wire.log"}));
  bool incoming = false;
  for (int i = 0; i < 600 && !incoming; ++i) {
    incoming = card->ChannelState(0) == kChPending;
    if (!incoming) usleep(50000);
  }
  ASSERT_TRUE(incoming) << SippLog();
  // Playing before the answer is early media.
  ASSERT_EQ(card->PlayFile(0, script.dir / "long.wav", kFormatALaw, 0, -1), 0);
  ASSERT_EQ(card->AnswerCall(0, 1), 0);
  EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
  std::vector<std::string> origins = LineOrigins(ReadFile(script.dir / "wire.log"));
  ASSERT_GE(origins.size(), 2u) << ReadFile(script.dir / "wire.log");
  for (const std::string& o : origins) EXPECT_EQ(o, origins.front()) << "the 200 repeats the 183's offer";
  // The audio went to the address of the answer in the ACK.
  EXPECT_GE(ToneFramesIn(sink.Audio(), 1000), 40);
}

TEST_F(SipCallTest, TheLineHangsUpFirstAndTheCallerGetsBye) {
  Sipp sipp;
  ASSERT_TRUE(CallIn(sipp, "uac_line_hangs_up.xml"));
  // An incoming call takes the first idle channel of the span.
  ASSERT_TRUE(RunScript("WaitRing(1);\nPlay(" + Prompt() + ");\nHangup();\n", 0));
  EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
}

TEST_F(SipCallTest, HoldStopsTheAudioAndResumingBringsItBack) {
  RtpSink sink, held, resumed;
  Sipp sipp;
  ASSERT_TRUE(CallIn(sipp, "uac_hold.xml",
                     {"-set", "sink", std::to_string(sink.Port()), "-set", "held", std::to_string(held.Port()), "-set",
                      "resumed", std::to_string(resumed.Port())}));
  WriteToneWave(script.dir / "long.wav", 1000, 20.0);
  // One long prompt plays through hold and resume: the call stays up.
  ASSERT_TRUE(RunScript("WaitRing(1);\nPlay(\"" + script.dir / "long.wav" + "\");\nSleep(30);\n", 0));
  EXPECT_EQ(sipp.Wait(40), 0) << SippLog();
  EXPECT_GE(ToneFramesIn(sink.Audio(), 1000), 20);
  // A peer that only sends gets nothing from us while it holds.
  EXPECT_EQ(held.Audio().size(), 0u);
  EXPECT_GE(ToneFramesIn(resumed.Audio(), 1000), 40);
}

// RFC 4028 session timers with sipp as the refresher: refreshes by UPDATE
// and re-INVITE keep the call up past its interval; without them the line's
// side ends the call and the line learns why (recovery on timer expiry).
TEST_F(SipCallTest, SessionTimerRefreshedKeepsTheCallAndExpiredEndsIt) {
  WriteToneWave(script.dir / "long.wav", 1000, 30.0);
  const std::string source = "WaitRing(1);\nPlay(\"" + script.dir / "long.wav" + "\");\nSleep(30);\n";
  {
    Sipp sipp;
    ASSERT_TRUE(CallIn(sipp, "uac_session_refresh.xml"));
    ASSERT_TRUE(RunScript(source, 0));
    EXPECT_EQ(sipp.Wait(40), 0) << SippLog();
  }
  {
    Sipp sipp;
    ASSERT_TRUE(CallIn(sipp, "uac_session_expires.xml"));
    LineScript fresh;
    Watchdog watchdog(Call(0).abort, 60);
    ASSERT_TRUE(fresh.Run(source, Call(0), 0));
    EXPECT_EQ(sipp.Wait(40), 0) << SippLog();
    // The release the card received for the channel (what an ISUP REL would carry).
    EXPECT_EQ(card->ReleaseCauseReceived(0), 102);
  }
}

// Two spans, each its own endpoint: a call to a span's port takes a
// channel of that span, even while the other span's channels are idle.
class SipTwoSpansTest : public SipCallTest {
 protected:
  SipTwoSpansTest() {
    index = "0 = 11, sip\n1 = 11, sip\n";
    settings += "[Span 1]\nSipPort = 0\nSipUser = second\n";
  }
};

TEST_F(SipTwoSpansTest, EachSpanAnswersOnItsOwnPort) {
  ASSERT_GT(card->SipPort(0), 0);
  ASSERT_GT(card->SipPort(1), 0);
  ASSERT_NE(card->SipPort(0), card->SipPort(1));
  EXPECT_EQ(card->SipPort(), card->SipPort(0));
  for (int ch : {1, 0}) {
    SCOPED_TRACE(ch);
    Sipp sipp;
    ASSERT_TRUE(sipp.Start({"-sf", SipScenario("uac_line_hangs_up.xml"), "127.0.0.1:" + std::to_string(card->SipPort(ch)),
                            "-mp", std::to_string(FreeUdpPort())},
                           script.dir / "sipp.log"));
    // Only the span's own line waits for the call; a call on the other span would leave it waiting.
    LineScript fresh;
    Watchdog watchdog(Call(ch).abort, 60);
    ASSERT_TRUE(fresh.Run("WaitRing(1);\nr = 1;\nPlay(" + Prompt() + ");\nHangup();\n", Call(ch), ch));
    EXPECT_EQ(fresh.Int("r"), 1);
    EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
  }
}

struct OutgoingCase {
  std::string scenario;
  std::string script;   // dials `target`
  int result;           // the script's r
  int releaseCause;     // what the line was told
  std::string keys;     // keys the line read
};

TEST_F(SipCallTest, OutgoingCallsAnsweredBusyUnansweredAndCancelled) {
  const OutgoingCase cases[] = {
      {"uas_answer.xml", "r = OutCall(target);\nn = GetKeys(keys, 1, 10);\nSetKeys(\"5\");\nHangup();\n", 0, 0, "1"},
      {"uas_busy.xml", "r = OutCall(target);\nHangup();\n", -6, 17, ""},
      // Rings past NoAnswerSeconds: the card cancels, the line sees no answer.
      {"uas_ring_until_cancel.xml", "r = OutCall(target);\nHangup();\n", -6, 19, ""},
      // The script gives up while it rings: sipp must see the CANCEL.
      {"uas_ring_until_cancel.xml", "r = Dial(target);\nSleep(1);\nHangup();\n", 0, 0, ""},
  };
  for (const OutgoingCase& c : cases) {
    SCOPED_TRACE(c.scenario + "\n" + c.script);
    int port = FreeUdpPort();
    Sipp sipp;
    ASSERT_TRUE(sipp.Start({"-sf", SipScenario(c.scenario), "-p", std::to_string(port), "-mp", std::to_string(FreeUdpPort())},
                           script.dir / "sipp.log"));
    // The call goes out only once sipp listens: an INVITE to a closed port
    // fails at once on the port-unreachable answer, it is not retransmitted.
    ASSERT_TRUE(WaitUdpBound(port));
    TagShCall& call = Call(1);
    LineScript fresh;  // a new script file each time: a cached compile must not run the last case again
    Watchdog watchdog(call.abort, 60);
    ASSERT_TRUE(fresh.Run("keys = \"\";\ntarget = \"95588@127.0.0.1:" + std::to_string(port) + "\";\n" + c.script, call, 1));
    EXPECT_EQ(sipp.Wait(30), 0) << SippLog();
    EXPECT_EQ(fresh.Int("r"), c.result);
    EXPECT_EQ(call.releaseCause, c.releaseCause);
    EXPECT_EQ(fresh.Text("keys"), c.keys);
  }
}

// A SIP request from a plain UDP socket: the status line of the answer, ""
// when none came within `waitMs`.
std::string Ask(int fd, int port, const std::string& request, int waitMs) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return "";
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return "";
    std::string text(buffer, static_cast<size_t>(n));
    std::string status = text.substr(0, text.find("\r\n"));
    if (status.rfind("SIP/2.0 1", 0) != 0) return status;  // skip 100 Trying
  }
}

std::string Request(const std::string& method, int localPort, int remotePort, const std::string& callId,
                    const std::string& body = "", const std::string& extra = "") {
  std::string me = "127.0.0.1:" + std::to_string(localPort);
  return method + " sip:95588@127.0.0.1:" + std::to_string(remotePort) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
         ";branch=z9hG4bK" + callId + "\r\nFrom: <sip:1@" + me + ">;tag=1\r\nTo: <sip:95588@127.0.0.1>\r\nCall-ID: " +
         callId + "\r\nCSeq: 1 " + method + "\r\nContact: <sip:1@" + me + ">\r\nMax-Forwards: 70\r\n" + extra +
         (body.empty() ? "" : "Content-Type: application/sdp\r\n") + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TEST_F(SipCallTest, BadInputIsAnsweredOrDroppedAndTheTrunkCarriesOn) {
  int local = 0;
  int fd = BoundUdp(&local);
  ASSERT_GE(fd, 0);
  int port = card->SipPort();
  const std::string sdpHead = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
  const std::string g729 = sdpHead + "m=audio 4000 RTP/AVP 18\r\n";
  struct Case {
    std::string name, request, status;  // status: the start of the answer's status line, "" for none
  } cases[] = {
      {"keep-alive", Request("OPTIONS", local, port, "opt1"), "SIP/2.0 200"},
      {"no common codec", Request("INVITE", local, port, "inv1", g729), "SIP/2.0 488"},
      {"unknown method", Request("FROB", local, port, "frob1"), "SIP/2.0 501"},
      {"not SIP", std::string("\x01\x02garbage\r\n\r\n"), ""},
      {"no Call-ID", "INVITE sip:1@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(local) +
                         ";branch=z9hG4bKx\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n", "SIP/2.0 400"},
      {"oversized", Request("OPTIONS", local, port, "big", "", "X-Filler: " + std::string(60000, 'a') + "\r\n"), "SIP/2.0 "},
      // Bodies that make the SIP stack's own SDP parser loop for ever: only
      // our parser reads them, refuses them, and the SIP thread carries on.
      {"looping SDP", Request("INVITE", local, port, "loop1", sdpHead + "m=audio 4000 46:@pbx>;tag=155R8\r\n"),
       "SIP/2.0 488"},
      {"looping SDP bytes",
       Request("INVITE", local, port, "loop2", sdpHead + "m=audio 4000 RTP/A\xff\xff~\xfe\xa2\x1d(P=IN IP4 0.0.0.0\r\n"),
       "SIP/2.0 488"},
      {"still up", Request("OPTIONS", local, port, "opt2"), "SIP/2.0 200"},
  };
  for (const Case& c : cases) {
    // A stalled SIP thread answers nothing: the wait is generous where an answer is due.
    std::string status = Ask(fd, port, c.request, c.status.empty() ? 2000 : 20000);
    if (c.status.empty()) {
      EXPECT_TRUE(status.empty() || status.rfind("SIP/2.0 4", 0) == 0) << c.name << ": " << status;
    } else {
      EXPECT_EQ(status.substr(0, c.status.size()), c.status) << c.name << ": " << status;
    }
  }
  close(fd);
  // The refused INVITE seized nothing.
  EXPECT_EQ(card->ChannelState(0), kChIdle);
  EXPECT_EQ(card->ChannelState(1), kChIdle);
}

// An offer whose media the trunk's RTP, on 127.0.0.1, cannot reach, or at
// a name that is never looked up, is refused and seizes no channel. Each
// goes from a socket of its own: the refusal is sent again until an ACK.
TEST_F(SipCallTest, MediaTheTrunkCannotReachIsRefused) {
  const std::string sdpHead = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
  int n = 0;
  for (const char* connection : {"c=IN IP6 ::1", "c=IN IP4 peer.example.net", "c=IN IP6 peer.example.net"}) {
    std::string callId = "far" + std::to_string(++n);
    int local = 0;
    int fd = BoundUdp(&local);
    ASSERT_GE(fd, 0);
    std::string body = sdpHead + "m=audio 4000 RTP/AVP 8\r\n" + connection + "\r\n";
    EXPECT_EQ(Ask(fd, card->SipPort(), Request("INVITE", local, card->SipPort(), callId, body), 20000).substr(0, 11),
              "SIP/2.0 488")
        << connection;
    close(fd);
  }
  EXPECT_EQ(card->ChannelState(0), kChIdle);
  EXPECT_EQ(card->ChannelState(1), kChIdle);
}

}  // namespace
}  // namespace vz::test
