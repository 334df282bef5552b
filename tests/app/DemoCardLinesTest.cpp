// The demo installation on its soft-card lines: the platform runs headless,
// vuzir-farend calls a card line as a caller would, and both sides' view of
// the call is checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "lines/SipKit.h"
#include "media/G711.h"
#include "media/VocFile.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;

int RunShell(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The number of 20 ms frames of an A-law recording with sound in them.
int SoundFrames(const std::string& path) {
  std::vector<uint8_t> data;
  int format = 0;
  if (ReadWaveFile(path, 1 << 24, data, format) == 0) return -1;
  int frames = 0;
  for (size_t start = 0; start + 160 <= data.size(); start += 160) {
    long sum = 0;
    for (int i = 0; i < 160; ++i) sum += std::abs(DecodeALaw(data[start + i]));
    if (sum / 160 > 200) ++frames;
  }
  return frames;
}

class DemoCardLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::string demo = std::string(VUZIR_SOURCE_DIR) + "/examples/demo";
    for (const char* f : {"VuZirRun.cfg", "demo.nvs", "ShConfig.ini", "ShIndex.ini"}) {
      fs::copy_file(demo + "/" + f, dir / f);
    }
    // The demo's SIP span listens on 5060; tests take a free port instead.
    std::ofstream(dir / "ShConfig.ini", std::ios::app) << "SipPort = " << sipPort << "\n";
    std::string voice = std::string(VUZIR_SOURCE_DIR) + "/examples/voice";
    std::string out;
    if (fs::exists(voice + "/en/welcome.WAV")) {
      fs::copy(voice, dir / "voice", fs::copy_options::recursive);
    } else {
      ASSERT_EQ(RunShell("cd '" + dir.Path() + "' && " + VUZIR_SOURCE_DIR + "/tools/make-prompts voice", &out), 0) << out;
    }
    out.clear();
    env = "VUZIR_RUNTIME_DIR='" + (dir / "rt") + "' VUZIR_CARD_DIR= ";
    // Started in the background; stopped by --quit in TearDown.
    ASSERT_EQ(RunShell(env + "'" VUZIR_BIN "' --headless --workdir '" + dir.Path() + "' </dev/null >'" + (dir / "out.txt") +
                      "' 2>&1 & echo $!",
                       &out),
              0);
    pid = std::stoi(out);
  }
  void TearDown() override {
    std::string out;
    RunShell(env + "'" VUZIR_BIN "' --quit", &out);
    for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i) SleepMs(50);
    if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
  }
  std::string Farend(const std::string& args, int* status) {
    std::string out;
    *status = RunShell("cd '" + dir.Path() + "' && " + env + "'" VUZIR_FAREND_BIN "' " + args, &out);
    return out;
  }

  TempDir dir;
  std::string env;
  pid_t pid = -1;
  int sipPort = test::FreeUdpPort();
};

TEST_F(DemoCardLinesTest, ACallerOnAnIsupLineHearsTheMenuAndGetsTheAmountReadBack) {
  int status = -1;
  std::string out;
  for (int i = 0; i < 200; ++i) {  // until the platform's card answers
    out = Farend("status", &status);
    if (status == 0) break;
    SleepMs(100);
  }
  ASSERT_EQ(status, 0) << out << ReadFile(dir / "out.txt");
  EXPECT_NE(out.find("   0 kind=0 "), std::string::npos) << out;
  EXPECT_NE(out.find("   4 kind=11 "), std::string::npos) << out;
  out = Farend("call 2 --from 13800001111 --to 95588 --keys 1123# --keys-after 3 --record heard.wav", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" answered\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" keys sent 1123#\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" released by line cause 16\n"), std::string::npos) << out;
  EXPECT_NE(ReadFile(dir / "_stdout2.txt").find("line 2 call 1 choice [1]"), std::string::npos)
      << ReadFile(dir / "msg_log.txt");
  // Welcome, menu, the amount and goodbye: several seconds of speech.
  EXPECT_GT(SoundFrames(dir / "heard.wav"), 100);
}

TEST_F(DemoCardLinesTest, SippsBuiltInCallerCompletesACallOnTheSipSpan) {
  int status = -1;
  std::string out;
  for (int i = 0; i < 200; ++i) {  // until the platform's card is up
    out = Farend("status", &status);
    if (status == 0) break;
    SleepMs(100);
  }
  ASSERT_EQ(status, 0) << out << ReadFile(dir / "out.txt");
  EXPECT_NE(out.find("   5 kind=11 "), std::string::npos) << out;
  test::Sipp sipp;
  ASSERT_TRUE(sipp.Start({"-sn", "uac", "127.0.0.1:" + std::to_string(sipPort), "-mp", std::to_string(test::FreeUdpPort())},
                         dir / "sipp.log"));
  EXPECT_EQ(sipp.Wait(60), 0) << ReadFile(dir / "sipp.log") << ReadFile(dir / "out.txt");
}

}  // namespace
}  // namespace vz
