// The far-end tool's scenarios over both of its transports: the soft
// card's control socket (a simulated ISUP far end) and SIP (the tool's own
// phone calling or answering the card's SIP trunk). The script on the line
// cannot tell them apart, and the tool reports the same steps. SIP runs
// over IPv4 and over IPv6.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "FarEndToolKit.h"
#include "LineScriptKit.h"
#include "SipKit.h"
#include "ToneKit.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/sip/IpAddress.h"
#include "lines/softcard/SoftCard.h"
#include "platform/Clock.h"

namespace vz::test {
namespace {

enum class Transport { kControl, kSip };

// How the tool reaches the line: the transport and, over SIP, the address
// of both the card's trunk and the tool's phone.
struct Route {
  Transport transport;
  const char* address;
  const char* name;
};

// Channel 0 is on the SIP span, channel 2 has the simulated far end.
constexpr int kSipLine = 0, kSimLine = 2;

// The 20 ms frames of a recording that are clearly the tone `hz`.
int ToneFrames(const std::string& path, double hz) {
  std::vector<uint8_t> sound = ALawSound(path);
  int frames = 0;
  for (size_t start = 0; start + 160 <= sound.size(); start += 160) frames += FrameToneShare(&sound[start], hz) > 0.8;
  return frames;
}

// A card with a SIP span (channels 0-1) and a simulated far end (channel 2).
class FarEndCard : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VUZIR_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::ofstream(cardDir / "ShConfig.ini") << "[SoftCard]\nNoAnswerSeconds = " << noAnswerSeconds
                                            << "\nSipAddress = " << sipAddress << "\nSipPort = 0\nSipRtpPortMin = 0\n";
    std::ofstream(cardDir / "ShIndex.ini") << "0-1 = 11, sip\n2 = 11\n";
    auto owned = std::make_unique<softcard::SoftCard>(true);
    card = owned.get();
    drive = std::make_unique<TagShDrive>(std::move(owned), cardDir.Path() + "/");
    ASSERT_EQ(drive->initResult, 0) << card->LastErrorText();
    ASSERT_GT(card->SipPort(), 0);
    WriteToneFile(script.dir / "prompt.wav", 1000, 1.0);
  }
  virtual int LineNo() const { return kSipLine; }
  TagShCall& Call() {
    if (!line) line = drive->MakeLine(LineNo(), LineNo());
    return static_cast<TagShCall&>(*line->call);
  }
  bool RunScript(const std::string& source, LineScript& on) {
    Watchdog watchdog(Call().abort, 90);
    return on.Run(source, Call(), LineNo());
  }
  bool RunScript(const std::string& source) { return RunScript(source, script); }
  // The SIP address of a number at a port of sipAddress ("95588@[::1]:5070").
  std::string SipTarget(const std::string& number, int port) const {
    return number + "@" + sip::UriHost(sipAddress) + ":" + std::to_string(port);
  }
  // A port of sipAddress that nobody listens on right now.
  int FreeSipPort() const { return FreeUdpPort(sipAddress.c_str()); }
  // The tool's phone answering at a port of its own; the port once it listens.
  std::future<ToolRun> AnswerAt(int port, const std::string& options) {
    std::string listen = sip::UriHost(sipAddress) + ":" + std::to_string(port);
    auto run = std::async(std::launch::async, [this, listen, options] {
      return RunTool(runtime.Path(), "sip-answer --listen " + listen + " " + options);
    });
    WaitUdpBound(port);
    return run;
  }

  int noAnswerSeconds = 30;  // how long an outgoing call may ring before the card cancels it
  std::string sipAddress = "127.0.0.1";  // of the card's SIP trunk and the tool's phone
  TempDir runtime, cardDir;
  softcard::SoftCard* card = nullptr;
  std::unique_ptr<TagShDrive> drive;
  std::unique_ptr<TagTelLine> line;
  LineScript script;
};

class FarEndSipTest : public FarEndCard, public ::testing::WithParamInterface<Route> {
 protected:
  FarEndSipTest() { sipAddress = GetParam().address; }
  bool Sip() const { return GetParam().transport == Transport::kSip; }
  int LineNo() const override { return Sip() ? kSipLine : kSimLine; }
  // The tool calling the line, with the options both transports share. Its
  // phone takes the address of the family it calls by itself.
  std::future<ToolRun> CallIn(const std::string& options) {
    std::string verb = Sip() ? "sip-call sip:" + SipTarget("95588", card->SipPort()) + " --from 800"
                             : "call " + std::to_string(kSimLine) + " --from 800 --to 95588";
    return std::async(std::launch::async, [this, verb, options] { return RunTool(runtime.Path(), verb + " " + options); });
  }
  std::string Prompt() { return "\"" + script.dir / "prompt.wav" + "\""; }
  std::string Recording() { return script.dir / "heard.wav"; }
};

TEST_P(FarEndSipTest, CallerHearsThePromptSendsKeysAndHangsUp) {
  auto tool = CallIn("--keys 12 --keys-after 2 --hangup-after 5 --record '" + Recording() + "'");
  ASSERT_TRUE(RunScript("keys = \"\";\nWaitRing(1);\nPlay(" + Prompt() +
                        ");\nn = GetKeys(keys, 2, 10);\nSleep(30);\nOnDisconn();\nhandled = 1;\n"));
  ToolRun run = tool.get();
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* step : {" answered\n", " keys sent 12\n", " hung up\n"}) EXPECT_NE(run.output.find(step), std::string::npos) << run.output;
  EXPECT_EQ(script.Text("keys"), "12");
  EXPECT_EQ(script.Int("handled"), 1);
  // Most of the 1 s prompt's 50 frames reached the far end's recording.
  EXPECT_GE(ToneFrames(Recording(), 1000), 35) << run.output;
}

TEST_P(FarEndSipTest, TheLineHangsUpFirst) {
  auto tool = CallIn("--record '" + Recording() + "'");
  ASSERT_TRUE(RunScript("WaitRing(1);\nPlay(" + Prompt() + ");\nHangup();\n"));
  ToolRun run = tool.get();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" released by line cause 16\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(" hung up\n"), std::string::npos) << run.output;
  EXPECT_GE(ToneFrames(Recording(), 1000), 35) << run.output;
}

TEST_P(FarEndSipTest, TheScriptCallsOutAndTheFarEndAnswersWithKeys) {
  std::string target = "5";
  std::future<ToolRun> tool;
  if (Sip()) {
    int port = FreeSipPort();
    target = SipTarget("95588", port);
    tool = AnswerAt(port, "--after 0.5 --keys 5 --keys-after 1 --wait 60");
  } else {
    tool = std::async(std::launch::async, [&] {
      return RunTool(runtime.Path(), "answer --line " + std::to_string(kSimLine) + " --after 0.5 --keys 5 --keys-after 1");
    });
    for (int i = 0; i < 600 && card->FarStatus().find("waiting") == std::string::npos; ++i) SleepMs(50);
  }
  ASSERT_TRUE(RunScript("keys = \"\";\nr = OutCall(\"" + target + "\");\nn = GetKeys(keys, 1, 10);\nHangup();\n"));
  ToolRun run = tool.get();
  EXPECT_EQ(script.Int("r"), 0);
  EXPECT_EQ(script.Text("keys"), "5");
  EXPECT_EQ(run.status, 0) << run.output;
  // The line may hang up before the key's last packets went out: the tool
  // need not report it sent.
  for (const char* step : {" answered\n", " released by line cause 16\n"}) {
    EXPECT_NE(run.output.find(step), std::string::npos) << run.output;
  }
}

// The tool's phone refusing the line's call, or leaving it ringing until
// the card gives up: the line learns the cause, the tool reports what it did.
class FarEndRefusesTest : public FarEndCard {
 protected:
  // Well above the --wait 1 case below, which must end the call first.
  FarEndRefusesTest() { noAnswerSeconds = 10; }
};

TEST_F(FarEndRefusesTest, BusyRejectedAndUnansweredCallsEndWithTheirCauses) {
  struct Case {
    std::string options;
    int releaseCause;    // what the line was told (RFC 3398 mapping of the status)
    std::string report;  // the tool's line for it
    int status;          // the tool's: 0 when the call went as asked
  } cases[] = {
      {"--busy", 17, " refused with 486 Busy Here\n", 0},
      {"--reject 603", 21, " refused with 603 Decline\n", 0},
      {"--reject 404", 1, " refused with 404 Not Found\n", 0},
      // Rings past NoAnswerSeconds: the card cancels, cause 19.
      {"--no-answer", 19, " cancelled by the caller\n", 0},
      // The phone stops ringing first: 480, no user responding.
      {"--no-answer --wait 1", 18, " gave up ringing\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    int port = FreeSipPort();
    auto tool = AnswerAt(port, "--wait 60 " + c.options);
    LineScript fresh;  // a new script file each time: a cached compile must not run the last case again
    ASSERT_TRUE(RunScript("r = OutCall(\"" + SipTarget("95588", port) + "\");\nHangup();\n", fresh));
    ToolRun run = tool.get();
    EXPECT_NE(fresh.Int("r"), 0) << "not answered";
    EXPECT_EQ(Call().releaseCause, c.releaseCause);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" answered\n"), std::string::npos) << run.output;
  }
}

TEST(FarEndSipOptionsTest, MistakesAreRefusedBeforeAnyCall) {
  TempDir runtime;
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"sip-call", 2, "sip-call needs an address to call"},
      {"sip-call --keys 1", 2, "sip-call needs an address to call"},
      {"sip-call sip:1@127.0.0.1 --keys", 2, "--keys needs a value"},
      {"sip-call sip:1@127.0.0.1 --hangup-after soon", 2, "--hangup-after needs seconds"},
      {"sip-call sip:1@127.0.0.1 --after 1", 2, "unknown option --after for sip-call"},
      {"sip-answer", 2, "sip-answer needs --listen ADDRESS:PORT"},
      {"sip-answer --listen localhost:5060", 2, "--listen needs ADDRESS:PORT"},
      {"sip-answer --listen 127.0.0.1:70000", 2, "--listen needs ADDRESS:PORT"},
      // An IPv6 address only in brackets, as in a SIP URI; an IPv4 one never.
      {"sip-answer --listen ::1:5070", 2, "--listen needs ADDRESS:PORT"},
      {"sip-answer --listen [127.0.0.1]:5070", 2, "--listen needs ADDRESS:PORT"},
      {"sip-answer --listen []:5070", 2, "--listen needs ADDRESS:PORT"},
      {"sip-answer --listen 127.0.0.1:0 --from 5", 2, "unknown option --from for sip-answer"},
      {"sip-answer --listen 127.0.0.1:0 --reject 302", 2, "--reject needs a status from 400 to 699"},
      {"sip-answer --listen 127.0.0.1:0 --reject busy", 2, "--reject needs a status from 400 to 699"},
      {"sip-answer --listen 127.0.0.1:0 --reject", 2, "--reject needs a value"},
      {"sip-call sip:1@127.0.0.1 --reject 486", 2, "unknown option --reject for sip-call"},
      {"sip-call sip:1@127.0.0.1 --play /nonexistent.wav", 2, "cannot read /nonexistent.wav"},
      // Nobody answers at a port nobody listens on (@PORT below); the tool
      // gives up after --wait.
      {"sip-call sip:1@127.0.0.1:@PORT --wait 1", 1, " refused 503 Service Unavailable, cause 41\n"},
      {"sip-answer --listen 127.0.0.1:0 --wait 0.5", 1, " no call\n"},
      {"sip-answer --listen [::1]:0 --wait 0.5", 1, " listening on ::1 port "},
      {"sip-call sip:1@[::1]:@PORT --wait 1", 1, " listening on ::1 port "},
  };
  for (const Case& c : cases) {
    // A port that was free a moment ago: a SIP stack of a test running
    // beside this one can take it and answer, so try a fresh one then.
    const bool freePort = c.args.find("@PORT") != std::string::npos;
    ToolRun run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string args = c.args;
      if (freePort) {
        const char* host = args.find("[::1]") != std::string::npos ? "::1" : "127.0.0.1";
        args.replace(args.find("@PORT"), 5, std::to_string(FreeUdpPort(host)));
      }
      run = RunTool(runtime.Path(), args);
      if (!freePort || run.output.find(c.message) != std::string::npos) break;
    }
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, FarEndSipTest,
                         ::testing::Values(Route{Transport::kControl, "127.0.0.1", "ControlSocket"},
                                           Route{Transport::kSip, "127.0.0.1", "Sip"},
                                           Route{Transport::kSip, "::1", "SipOverIpv6"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vz::test
