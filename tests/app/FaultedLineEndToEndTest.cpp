// A line whose script faults in the middle of a call: the platform hangs the
// call up before it starts the script again, so the caller is released
// instead of being left in silence, and the other lines run on.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

// Answers, then recurses without end: the call-depth limit ends the run.
const char kFaultingScript[] =
    "function f(n)\n{\n  x = n + 1;\n  f(x);\n}\n"
    "WaitRing(1);\nAnswer(1);\nf(0);\n";

TEST(FaultedLineEndToEnd, TheCallOfAFaultedLineIsHungUpBeforeItsScriptRestarts) {
  TempDir dir;
  // Line 0: an ISUP channel of the soft card; lines 1 and 2: virtual lines.
  WriteFile(dir / "ShConfig.ini", "[SoftCard]\nSerialNo = 1\nNoAnswerSeconds = 20\n");
  WriteFile(dir / "ShIndex.ini", "0 = 11, sim\n");
  WriteFile(dir / "VuZirRun.cfg",
            "VIR_LINES_NUM = 2\nIS_WRITE_LOG = 1\nIS_IMMEDIATE_LOG = 1\nLOAD_DELAY = 5\nMAX_CALL_DEPTH = 50\n"
            "0-1 = fault.nvs\n2 = count.nvs\n");
  WriteFile(dir / "fault.nvs", kFaultingScript);
  WriteFile(dir / "count.nvs", "n = n + 1;\nPrint(\"c \" + n + \"\\n\");\nSleep(0.05);\n");
  HeadlessPlatform vuzir(dir, {"VUZIR_CARD_DIR="});
  ASSERT_TRUE(vuzir.spawned());

  TempDir farDir;
  auto farend = [&](std::vector<std::string> args) {
    Platform far(farDir.Path(), dir / "rt", std::move(args), {}, VUZIR_FAREND_BIN);
    int status = far.Wait(60);
    return std::make_pair(status, far.Out() + far.Err());
  };
  ASSERT_TRUE(Eventually([&] { return farend({"status"}).first == 0; })) << vuzir.Err();
  // The far end waits for the line to release the call; it ends with 0 once it did.
  auto [status, out] = farend({"call", "0", "--from", "13800001111", "--to", "95588"});
  EXPECT_EQ(status, 0) << out << RunLogs(dir);
  EXPECT_NE(out.find(" answered\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" released by line cause "), std::string::npos) << out;

  std::string logs;
  ASSERT_TRUE(Eventually([&] {
    logs = RunLogs(dir);
    return logs.find("1: restarting 'fault.nvs' after a fault") != std::string::npos;
  })) << logs;
  size_t hangup = logs.find("0: hanging up the call of the faulted run (state 1)");
  EXPECT_NE(hangup, std::string::npos) << logs;
  EXPECT_LT(hangup, logs.find("0: restarting 'fault.nvs' after a fault")) << logs;
  // The virtual line is hung up the same way; the counting line runs on.
  EXPECT_NE(logs.find("1: hanging up the call of the faulted run (state 1)"), std::string::npos) << logs;
  EXPECT_TRUE(Eventually([&] { return ReadFile(dir / "_stdout2.txt").find("c 20\n") != std::string::npos; }));
  EXPECT_TRUE(vuzir.running());
  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

}  // namespace
}  // namespace vz::test
