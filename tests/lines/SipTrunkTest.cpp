// A SIP trunk on its own, with sipp as its registrar or its proxy: the
// login it sends, what it leaves in the log, and its keep-alives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "SipKit.h"
#include "lines/sip/SipTrunk.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

using sip::SipConfig;
using sip::SipTrunk;

// A card with no idle channel: these trunks carry no calls.
class NoCalls : public sip::CardSide {
 public:
  int NetSeize(const std::vector<int>&, const sip::IncomingNumbers&) override { return -1; }
  void NetAlerting(int) override {}
  void NetAnswered(int) override {}
  void NetReleased(int, int) override {}
};

template <class F>
bool WaitFor(F done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    usleep(100000);
  }
  return done();
}

// Sends what the process writes to stderr (where the SIP stack logs) to a file while alive.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : saved_(dup(2)) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, 2);
      close(fd);
    }
  }
  ~StderrToFile() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

SipConfig TrunkConfig() {
  SipConfig cfg;
  cfg.port = 0;
  cfg.rtpPortMin = 0;
  cfg.user = "8001";
  cfg.domain = "vuzir.test";
  return cfg;
}

TEST(SipTrunkTest, RegistersWithTheDigestLoginAndNeverShowsThePassword) {
  const std::string password = "s3cr;t#1";  // the one uas_registrar.xml checks the digest against
  TempDir dir;
  int port = FreeUdpPort();
  Sipp registrar;
  ASSERT_TRUE(registrar.Start({"-sf", SipScenario("uas_registrar.xml"), "-p", std::to_string(port), "-trace_msg",
                               "-message_file", dir / "wire.log"},
                              dir / "sipp.log"));
  ASSERT_TRUE(WaitUdpBound(port));
  SipConfig cfg = TrunkConfig();
  cfg.registrar = "sip:127.0.0.1:" + std::to_string(port);
  cfg.password = password;
  NoCalls card;
  int status = 0;
  {
    // The stack logs every message it sends and receives with TPORT_LOG set.
    setenv("TPORT_LOG", "1", 1);
    StderrToFile capture(dir / "run.log");
    SipTrunk trunk(cfg, {}, 60, card);
    std::string error = trunk.Start();
    unsetenv("TPORT_LOG");
    ASSERT_EQ(error, "");
    WaitFor([&] { return trunk.RegisterStatus() != 0; }, 30);
    status = trunk.RegisterStatus();
  }
  // sipp's digest check passed: a wrong Authorization gets 403.
  EXPECT_EQ(status, 200) << ReadFile(dir / "sipp.log");
  EXPECT_EQ(registrar.Wait(30), 0) << ReadFile(dir / "sipp.log");
  std::string log = ReadFile(dir / "run.log"), wire = ReadFile(dir / "wire.log");
  EXPECT_NE(log.find("Authorization: Digest"), std::string::npos) << "the log holds the messages";
  EXPECT_NE(wire.find("response="), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
  EXPECT_EQ(wire.find(password), std::string::npos);
}

// The lines a trunk logs, kept for the test (the SIP thread writes them).
class LogLines {
 public:
  SipTrunk::Log Sink() {
    return [this](const std::string& line) {
      std::lock_guard g(lock_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard g(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// A trunk registering at `registrar`, trying again a second after a
// failure, whose log lines the test keeps.
struct RegisteringTrunk {
  RegisteringTrunk(const std::string& registrar, const std::string& password)
      : trunk(Config(registrar, password), {}, 60, card) {
    trunk.SetLog(log.Sink());
  }
  static SipConfig Config(const std::string& registrar, const std::string& password) {
    SipConfig cfg = TrunkConfig();
    cfg.registrar = registrar;
    cfg.password = password;
    cfg.registerRetrySeconds = 1;
    return cfg;
  }
  NoCalls card;
  LogLines log;
  SipTrunk trunk;
};

// A registrar that is down, then refuses the login, then accepts it: the
// trunk keeps trying with a growing wait, logs each change once, and then
// refreshes the registration before it runs out (sipp fails the scenario
// unless that refresh comes).
TEST(SipTrunkTest, FailedRegistrationIsRetriedUntilAcceptedAndThenRefreshed) {
  const std::string password = "s3cr;t#1";
  TempDir dir;
  int port = FreeUdpPort();
  Sipp registrar;
  ASSERT_TRUE(registrar.Start({"-sf", SipScenario("uas_registrar_recovers.xml"), "-p", std::to_string(port)},
                              dir / "sipp.log"));
  ASSERT_TRUE(WaitUdpBound(port));
  RegisteringTrunk under("sip:127.0.0.1:" + std::to_string(port), password);
  ASSERT_EQ(under.trunk.Start(), "");
  EXPECT_EQ(registrar.Wait(60), 0) << ReadFile(dir / "sipp.log");
  EXPECT_EQ(under.trunk.RegisterStatus(), 200);
  const std::string where = "SIP registration at 127.0.0.1:" + std::to_string(port);
  // The second 503 changes nothing and is not logged again; the waits double.
  std::vector<std::string> expected = {where + " failed: 503 Service Unavailable; trying again in 1 s",
                                       where + " failed: 401 Unauthorized; trying again in 4 s", where + " accepted"};
  EXPECT_EQ(under.log.Lines(), expected);
}

// A registrar address may carry a login; the log shows only where it is.
TEST(SipTrunkTest, AnUnreachableRegistrarIsLoggedWithoutTheLogin) {
  // Nobody listens there: each REGISTER fails at once.
  int port = FreeUdpPort();
  RegisteringTrunk under("sip:8001:s3cret@127.0.0.1:" + std::to_string(port), "s3cret");
  ASSERT_EQ(under.trunk.Start(), "");
  ASSERT_TRUE(WaitFor([&] { return !under.log.Lines().empty(); }, 60));
  std::vector<std::string> lines = under.log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("at 127.0.0.1:" + std::to_string(port) + " failed: "), std::string::npos) << lines[0];
}

TEST(SipTrunkTest, KeepAliveOptionsGoToTheProxy) {
  TempDir dir;
  int port = FreeUdpPort();
  Sipp proxy;
  // Two keep-alives answered, then sipp ends.
  ASSERT_TRUE(proxy.Start({"-sf", SipScenario("uas_options.xml"), "-p", std::to_string(port)}, dir / "sipp.log", 2));
  ASSERT_TRUE(WaitUdpBound(port));
  SipConfig cfg = TrunkConfig();
  cfg.proxy = "sip:127.0.0.1:" + std::to_string(port);
  cfg.keepAliveSeconds = 1;
  NoCalls card;
  SipTrunk trunk(cfg, {}, 60, card);
  ASSERT_EQ(trunk.Start(), "");
  EXPECT_EQ(proxy.Wait(40), 0) << ReadFile(dir / "sipp.log");
  EXPECT_EQ(trunk.KeepAliveStatus(), 200);
  // With the proxy gone the next keep-alive fails.
  EXPECT_TRUE(WaitFor([&] { return trunk.KeepAliveStatus() != 200; }, 60));
}

}  // namespace
}  // namespace vz::test
