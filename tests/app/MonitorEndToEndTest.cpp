// `vuzir-monitor --once` against a running `vuzir --headless` with its
// monitor server on a free port.
#include <gtest/gtest.h>


#include "support/PlatformProcess.h"
#include "support/CommandOutput.h"
#include "support/Loopback.h"

namespace vz::test {
namespace {

TEST(MonitorEndToEnd, OnceShowsEveryLineAndTheSummary) {
  TempDir dir;
  int port = FreePort();
  // Three lines but scripts for 0 and 1 only, so the output must also show a row for a line that
  // has nothing to run.
  WriteFile(dir / "VuZirRun.cfg", "VIR_LINES_NUM = 3\nIS_WRITE_LOG = 2\nDISP_DELAY = 100\nLOAD_DELAY = 5\n"
                                  "LANGUAGE_TYPE = EN\nMONITOR_MAX_CONN = 2\nMONITOR_PORT = " +
                                      std::to_string(port) + "\n0-1 = idle.nvs\n");
  WriteFile(dir / "idle.nvs", "DispInfo(0, \"waiting\");\nSleep(0.2);\n");
  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()});
  ASSERT_TRUE(vuzir.spawned());
  // Standard error is merged in, so a failed connection shows up in the message of the assertion
  // below.
  std::string command = std::string(VUZIR_MONITOR_BIN) + " --once 127.0.0.1:" + std::to_string(port) + " 2>&1";
  std::string out;
  // The monitor is run again until both texts appear: the first runs may come before the server
  // listens or before a script has reached DispInfo.
  ASSERT_TRUE(Eventually([&] {
    out = CommandOutput(command);
    return out.find("waiting") != std::string::npos && out.find("Connected:") != std::string::npos;
  })) << out;
  // Three lines, the summary last; line 2 has no script.
  EXPECT_EQ(out.rfind("0 : ", 0), 0u) << out;
  EXPECT_NE(out.find("\n1 : "), std::string::npos) << out;
  EXPECT_NE(out.find("\n2 : "), std::string::npos) << out;
  EXPECT_NE(out.find("idle.nvs | "), std::string::npos) << out;
  // The newlines at both ends make this a match of the whole summary line.
  EXPECT_NE(out.find("\nConnected:0.0: Ex:0.0, In:0, Vir:0, Ip:0.0\n"), std::string::npos) << out;

  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
  std::string raw = ReadFile(dir / "RawLog.txt");
  // The positions in the raw log give the order of shutdown: line drive first, then the monitor
  // server, then the status table.
  size_t drive = raw.find("delete pTelDrive;"), server = raw.find("delete pRemoteCtrl;"),
         table = raw.find("delete pMonitor;");
  ASSERT_NE(server, std::string::npos) << raw;
  EXPECT_LT(drive, server);
  EXPECT_LT(server, table);
}

}  // namespace
}  // namespace vz::test
