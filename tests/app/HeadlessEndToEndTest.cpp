// Starts the platform as a user would (`vuzir --headless`) in a temporary
// installation and drives it from outside: signals, a second start, --quit.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz::test {
namespace {

const char kConfig[] =
    "VIR_LINES_NUM = 8\n"
    "IS_WRITE_LOG = 2\n"
    "DISP_DELAY = 100\n"
    "LOAD_DELAY = 5\n"
    "0-7 = count.nvs\n";

std::string CountingScript(const char* version) {
  return std::string("n = n + 1;\nPrint(\"") + version + " \" + n + \"\\n\");\nSleep(0.05);\n";
}

// Positions of texts found one after the other; -1 from the first missing one on.
std::vector<long> Positions(const std::string& text, const std::vector<std::string>& marks) {
  std::vector<long> out;
  size_t from = 0;
  for (auto& m : marks) {
    size_t p = from == std::string::npos ? std::string::npos : text.find(m, from);
    out.push_back(p == std::string::npos ? -1 : static_cast<long>(p));
    from = p;
  }
  return out;
}

TEST(HeadlessEndToEnd, RunsReloadsOnSighupAndShutsDownInOrder) {
  TempDir dir;
  WriteFile(dir / "VuZirRun.cfg", kConfig);
  WriteFile(dir / "count.nvs", CountingScript("v1"));
  HeadlessPlatform vuzir(dir);
  ASSERT_TRUE(vuzir.spawned());
  for (int line = 0; line < 8; ++line) {
    std::string out = dir / ("_stdout" + std::to_string(line) + ".txt");
    ASSERT_TRUE(Eventually([&] { return ReadFile(out).find("v1 2") != std::string::npos; })) << "line " << line;
  }
  WriteFile(dir / "count.nvs", CountingScript("v2"));
  vuzir.Signal(SIGHUP);
  for (int line = 0; line < 8; ++line) {
    std::string out = dir / ("_stdout" + std::to_string(line) + ".txt");
    ASSERT_TRUE(Eventually([&] { return ReadFile(out).find("v2 2") != std::string::npos; })) << "line " << line;
  }
  vuzir.Signal(SIGTERM);
  ASSERT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
  std::string raw = ReadFile(dir / "RawLog.txt");
  std::vector<std::string> order = {"isCloseing = true;",  "delete pTelDrive;",      "Driver Close...",
                                    "CloseAllTelLine(): 1", "CloseAllTelLine(): 4",  "pVirCard->FreeLine() OK.",
                                    "Driver Closed.",       "delete pMonitor;",       "delete _logFp ...",
                                    "Close Ok."};
  // The shut-down begins at the last "isCloseing" mark (the start-up loads lines too).
  size_t closing = raw.rfind("isCloseing = true;");
  ASSERT_NE(closing, std::string::npos) << raw;
  raw = raw.substr(closing);
  std::vector<long> at = Positions(raw, order);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_GE(at[i], 0) << order[i] << " in order";
  // No line thread wrote anything once the drive was gone.
  std::string after = raw.substr(static_cast<size_t>(std::max(0L, at[6])));
  for (const char* lineTrace : {"Loaded.", "LineRunThread", "pBasic->initRet", "Loading..."}) {
    EXPECT_EQ(after.find(lineTrace), std::string::npos) << lineTrace;
  }
}

TEST(HeadlessEndToEnd, SecondStartIsRefusedAndQuitStopsTheFirst) {
  TempDir dir;
  WriteFile(dir / "VuZirRun.cfg", "VIR_LINES_NUM = 1\nIS_WRITE_LOG = 2\nDISP_DELAY = 100\n0 = idle.nvs\n");
  WriteFile(dir / "idle.nvs", "Sleep(1);\n");
  HeadlessPlatform first(dir);
  ASSERT_TRUE(Eventually([&] { return !ReadFile(dir / "LinesList.txt").empty(); }));
  TempDir other;
  Platform second(other.Path(), dir / "rt", {"--headless", "--workdir", other.Path()});
  EXPECT_EQ(second.Wait(30), 255);
  EXPECT_NE(second.Err().find("程序已经启动！"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return first.Err().find("VuZir Show") != std::string::npos; }));
  Platform quit(other.Path(), dir / "rt", {"--quit"});
  EXPECT_EQ(quit.Wait(30), 0);
  EXPECT_EQ(first.Wait(60), 0);
  EXPECT_NE(ReadFile(dir / "RawLog.txt").find("HasQuitEvent!"), std::string::npos);
}

// A script that recurses without end costs its own line a restart; the
// process and the other lines run on.
TEST(HeadlessEndToEnd, ARunawayScriptRestartsAndTheOtherLinesRunOn) {
  TempDir dir;
  WriteFile(dir / "VuZirRun.cfg",
            "VIR_LINES_NUM = 2\nIS_WRITE_LOG = 2\nIS_IMMEDIATE_LOG = 1\nLOAD_DELAY = 5\n"
            "0 = runaway.nvs\n1 = count.nvs\n");
  WriteFile(dir / "runaway.nvs", "function f(n)\n{\n  x = n + 1;\n  f(x);\n}\nf(0);\n");
  WriteFile(dir / "count.nvs", CountingScript("c"));
  HeadlessPlatform vuzir(dir);
  ASSERT_TRUE(vuzir.spawned());
  // A second fault shows that the restarted script ran again.
  auto faults = [&] {
    std::string logs = RunLogs(dir);
    size_t first = logs.find("0: restarting 'runaway.nvs' after a fault");
    return first != std::string::npos && logs.find("0: restarting", first + 1) != std::string::npos;
  };
  ASSERT_TRUE(Eventually(faults, 180)) << RunLogs(dir) << vuzir.Err();
  EXPECT_TRUE(vuzir.running());
  std::string count = dir / "_stdout1.txt";
  ASSERT_TRUE(Eventually([&] { return ReadFile(count).find("c 20\n") != std::string::npos; }, 60));
  std::string logs = RunLogs(dir);
  // The depth limit or, in a sanitizer build, the line's stack stops it.
  size_t fault = logs.find("0: [FILE=runaway.nvs:LINE=4:f(x);] calls nested ");
  ASSERT_NE(fault, std::string::npos) << logs;
  EXPECT_NE(logs.find(", the run ends]", fault), std::string::npos) << logs;
  EXPECT_NE(logs.find("0: restarting 'runaway.nvs' after a fault"), std::string::npos) << logs;
  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

// vuzir-run's SIGTERM requests quit, which wakes a script from Sleep.
TEST(VuzirRun, SigtermEndsASleepingScript) {
  TempDir dir;
  WriteFile(dir / "sleep.nvs", "Sleep(-1);\nPrint(\"asleep\");\nSleep(3600);\nPrint(\"woke\");\n");
  Platform run(dir.Path(), dir / "rt", {"--once", "--sound", "null", dir / "sleep.nvs"}, {}, VUZIR_RUN_BIN);
  ASSERT_TRUE(run.spawned());
  ASSERT_TRUE(Eventually([&] { return run.Out().find("asleep") != std::string::npos; })) << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(30), 0) << run.Err();
  EXPECT_EQ(run.Out().find("woke"), std::string::npos) << "quit leaves after the Sleep statement";
}

}  // namespace
}  // namespace vz::test
