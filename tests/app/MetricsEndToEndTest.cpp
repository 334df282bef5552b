// Starts `vuzir --headless` with METRICS_PORT, runs calls on virtual lines
// and reads /metrics with curl: the counters move as the calls happen and
// the text passes promtool's check of the exposition format.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::Eventually;
using test::Platform;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A port nothing listens on now: the kernel's pick for port 0.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The value of one series ("name{labels}" exactly as exposed), if present.
std::optional<double> Sample(const std::string& text, const std::string& series) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  }
  return std::nullopt;
}

double SampleOr0(const std::string& text, const std::string& series) { return Sample(text, series).value_or(0); }

// Each pass is one call: the line answers, takes three keys (typed through
// PcSetKeys), records a second, leaves a message in system queue 5 and
// hangs up.
const char kCallScript[] =
    "WaitRing(1);\n"
    "PcSetKeys(_lineNo, \"12#\");\n"
    "k = \"\";\n"
    "GetKeys(k, 5, 5);\n"
    "Record(\"rec\" + _lineNo + \".wav\", 1);\n"
    "SendMsg(-1, 5, _lineNo, 0);\n"
    "Hangup();\n"
    "Sleep(0.1);\n";

TEST(MetricsEndToEnd, CountersMoveWithTheCallsAndTheTextParses) {
  TempDir dir;
  int port = FreePort();
  ASSERT_GT(port, 0);
  WriteFile(dir / "VuZirRun.cfg", "VIR_LINES_NUM = 2\nSOUND_DEVICE = null\nDISP_DELAY = 100\nLOAD_DELAY = 5\n"
                                  "METRICS_PORT = " + std::to_string(port) + "\n0-1 = call.nvs\n");
  WriteFile(dir / "call.nvs", kCallScript);
  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()});
  ASSERT_TRUE(vuzir.spawned());
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto scrape = [&] { return Output("curl -s -f --max-time 10 " + url + "/metrics"); };

  const std::string answered = "vuzir_calls_answered_total{type=\"VIR\"}";
  std::string first;
  ASSERT_TRUE(Eventually([&] { return SampleOr0(first = scrape(), answered) >= 1; }, 60)) << first << vuzir.Err();
  std::string later;
  ASSERT_TRUE(Eventually([&] { return SampleOr0(later = scrape(), answered) >= SampleOr0(first, answered) + 2; }, 60))
      << later;

  struct Moved {
    std::string series;
    double atLeast;
  };
  const Moved rows[] = {
      {"vuzir_calls_offered_total{type=\"VIR\"}", 2},
      {"vuzir_calls_completed_total{type=\"VIR\"}", 2},
      {"vuzir_keys_received_total{type=\"VIR\"}", 6},
      {"vuzir_recordings_written_total{type=\"VIR\"}", 2},
      {"vuzir_messages_passed_total{bank=\"system\"}", 2},
      {"vuzir_queue_depth{bank=\"system\"}", 2},
      {"process_resident_memory_bytes", 1},
  };
  for (const Moved& row : rows) {
    EXPECT_GE(SampleOr0(later, row.series), row.atLeast) << row.series << "\n" << later;
  }
  // The two lines are in the gauge by type and state, wherever their calls are.
  double lines = 0;
  for (const char* state : {"idle", "connected", "released", "release_handled"}) {
    lines += SampleOr0(later, std::string("vuzir_lines{type=\"VIR\",state=\"") + state + "\"}");
  }
  EXPECT_EQ(lines, 2) << later;
  std::optional<double> headroom = Sample(later, "vuzir_cpu_headroom_ratio");
  ASSERT_TRUE(headroom.has_value());
  EXPECT_GE(*headroom, 0);
  EXPECT_LE(*headroom, 1);
  for (const char* family : {"vuzir_db_statements_total", "vuzir_script_compile_errors_total"}) {
    EXPECT_NE(later.find(std::string("# TYPE ") + family), std::string::npos) << family;
  }

  WriteFile(dir / "scrape.txt", later);
  EXPECT_EQ(Output("promtool check metrics < " + dir / "scrape.txt" + " 2>&1; echo rc=$?"), "rc=0\n");
  EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' " + url + "/other"), "404");

  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

TEST(MetricsEndToEnd, CompileErrorsAndRunFailuresAreCounted) {
  TempDir dir;
  int port = FreePort();
  ASSERT_GT(port, 0);
  WriteFile(dir / "VuZirRun.cfg", "VIR_LINES_NUM = 1\nSOUND_DEVICE = null\nDISP_DELAY = 100\nLOAD_DELAY = 5\n"
                                  "METRICS_PORT = " + std::to_string(port) + "\n0 = bad.nvs\n");
  WriteFile(dir / "bad.nvs", "x = ;\nSendMsg(1);\n");
  Platform vuzir(dir.Path(), dir / "rt", {"--headless", "--workdir", dir.Path()});
  std::string text;
  ASSERT_TRUE(Eventually([&] {
    text = Output("curl -s -f --max-time 10 http://127.0.0.1:" + std::to_string(port) + "/metrics");
    return SampleOr0(text, "vuzir_script_run_failures_total") >= 1;
  }, 60)) << text << vuzir.Err();
  EXPECT_EQ(SampleOr0(text, "vuzir_script_compile_errors_total"), 2) << text;
  vuzir.Signal(SIGTERM);
  EXPECT_EQ(vuzir.Wait(60), 0) << vuzir.Err();
}

}  // namespace
}  // namespace vz
