// Runs the demo IVR of the sample installation on a virtual line with the
// null sound device, as `vuzir-run --keys` does, and checks what it did.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace vz {
namespace {

using test::ReadFile;
using test::TempDir;

// Runs a command in a directory; returns its exit status and standard output.
int RunIn(const std::string& dir, const std::string& command, std::string* out) {
  std::string full = "cd '" + dir + "' && " + command;
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(VUZIR_SOURCE_DIR) + "/examples/demo/demo.nvs", dir_ / "demo.nvs");
    std::string voice = std::string(VUZIR_SOURCE_DIR) + "/examples/voice";
    if (fs::exists(voice + "/en/welcome.WAV")) {
      fs::copy(voice, dir_ / "voice", fs::copy_options::recursive);
    } else {
      std::string out;
      if (RunIn(dir_.Path(), "command -v espeak-ng && command -v sox", &out) != 0) {
        GTEST_SKIP() << "espeak-ng or sox is missing, so the demo's prompts cannot be made";
      }
      ASSERT_EQ(RunIn(dir_.Path(), std::string(VUZIR_SOURCE_DIR) + "/tools/make-prompts voice", &out), 0) << out;
    }
  }
  int RunDemo(const std::string& keys, std::string* out) {
    return RunIn(dir_.Path(),
               std::string(VUZIR_RUN_BIN) + " --once --sound null --log run.log --keys '" + keys + "' demo.nvs", out);
  }
  TempDir dir_;
};

// Positions of texts found one after the other, or false when one is missing.
bool InOrder(const std::string& text, std::initializer_list<const char*> marks) {
  size_t from = 0;
  for (const char* m : marks) {
    from = text.find(m, from);
    if (from == std::string::npos) return false;
  }
  return true;
}

TEST_F(DemoTest, AnswersPlaysTheMenuAndReadsBackTheAmount) {
  std::string out;
  ASSERT_EQ(RunDemo("1123#", &out), 0) << out;
  EXPECT_EQ(out, "0 : line 0 call 1 choice [1]\n\n");
  std::string log = ReadFile(dir_ / "run.log");
  // The amount is read from the line's number voice file, made of its words.
  EXPECT_TRUE(InOrder(log, {"PcPlay: voice/en/welcome.WAV", "PcPlay: voice/en/menu.WAV", "TxtSpeak: You pressed 1.",
                            "PcPlay: voice/en/t0.WAV", "PcPlay: voice/en/goodbye.WAV"}))
      << log;
  EXPECT_EQ(log.find("Open file error"), std::string::npos) << "every word of 123 yuan has its voice file";
}

TEST_F(DemoTest, RecordsAMessageOfTheGivenLength) {
  std::string out;
  ASSERT_EQ(RunDemo("2", &out), 0) << out;
  EXPECT_EQ(out, "0 : line 0 call 1 choice [2]\n\n");
  std::string log = ReadFile(dir_ / "run.log");
  EXPECT_TRUE(InOrder(log, {"PcPlay: voice/en/record-after-tone.WAV", "Rec timeout...", "goodbye"})) << log;
  std::string message = ReadFile(dir_ / "voice/en/message0.wav");
  ASSERT_GT(message.size(), 44u);
  // Five seconds of 8000 Hz 16-bit sound, give or take a second.
  EXPECT_GT(message.size(), 4u * 16000u);
  EXPECT_LT(message.size(), 6u * 16000u + 100u);
}

}  // namespace
}  // namespace vz
