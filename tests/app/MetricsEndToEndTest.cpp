// Starts `vuzir --headless` with METRICS_PORT, runs calls on virtual lines
// and reads /metrics with curl: the counters move as the calls happen and
// the text passes promtool's check of the exposition format.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/PlatformProcess.h"
#include "support/TempDir.h"

namespace vz {
namespace {

using test::Eventually;
using test::Platform;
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

// A platform on virtual lines, its metrics on a free port.
class MetricsEndToEnd : public ::testing::Test {
 protected:
  // Runs `script` on lines 0 to lines - 1. The free port is only free when
  // it is chosen: another suite may take it before the platform binds it,
  // so a platform that cannot listen is stopped and started on another port.
  void Start(int lines, const std::string& script) {
    WriteFile(dir_ / "line.nvs", script);
    for (int attempt = 0; attempt < 5; ++attempt) {
      int port = FreePort();
      ASSERT_GT(port, 0);
      url_ = "http://127.0.0.1:" + std::to_string(port);
      WriteFile(dir_ / "VuZirRun.cfg", "VIR_LINES_NUM = " + std::to_string(lines) +
                                           "\nSOUND_DEVICE = null\nDISP_DELAY = 100\nLOAD_DELAY = 5\n"
                                           "METRICS_PORT = " + std::to_string(port) + "\n0-" +
                                           std::to_string(lines - 1) + " = line.nvs\n");
      vuzir_ = std::make_unique<Platform>(dir_.Path(), dir_ / "rt",
                                          std::vector<std::string>{"--headless", "--workdir", dir_.Path()});
      ASSERT_TRUE(vuzir_->spawned());
      const std::string listening = "Metrics: " + url_ + "/metrics";
      bool refused = false;
      ASSERT_TRUE(Eventually([&] {
        refused = vuzir_->Err().find("Metrics server cannot listen on") != std::string::npos;
        return refused || test::ReadFile(dir_ / "msg_log.txt").find(listening) != std::string::npos;
      }, 60)) << vuzir_->Err();
      if (!refused) return;
      Stop();
    }
    FAIL() << "no free port could be bound";
  }
  std::string Scrape() { return Output("curl -s -f --max-time 10 " + url_ + "/metrics"); }
  // Scrapes until the series reaches the value; the last scrape.
  std::string ScrapeUntil(const std::string& series, double atLeast) {
    std::string text;
    Eventually([&] { return SampleOr0(text = Scrape(), series) >= atLeast; }, 60);
    return text;
  }
  void Stop() {
    vuzir_->Signal(SIGTERM);
    EXPECT_EQ(vuzir_->Wait(60), 0) << vuzir_->Err();
  }

  TempDir dir_;
  std::string url_;
  std::unique_ptr<Platform> vuzir_;
};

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

TEST_F(MetricsEndToEnd, CountersMoveWithTheCallsAndTheTextParses) {
  ASSERT_NO_FATAL_FAILURE(Start(2, kCallScript));
  const std::string answered = "vuzir_calls_answered_total{type=\"VIR\"}";
  std::string first = ScrapeUntil(answered, 1);
  ASSERT_GE(SampleOr0(first, answered), 1) << first << vuzir_->Err();
  std::string later = ScrapeUntil(answered, SampleOr0(first, answered) + 2);
  ASSERT_GE(SampleOr0(later, answered), SampleOr0(first, answered) + 2) << later;

  // Each line's call in progress is answered but not yet completed (nor
  // recorded, nor sent its message): scrape until the slower counters have
  // moved too, with the same generous bound.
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
  auto allMoved = [&](const std::string& text) {
    return std::all_of(std::begin(rows), std::end(rows),
                       [&](const Moved& row) { return SampleOr0(text, row.series) >= row.atLeast; });
  };
  Eventually([&] { return allMoved(later = Scrape()); }, 60);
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

  WriteFile(dir_ / "scrape.txt", later);
  EXPECT_EQ(Output("promtool check metrics < " + dir_ / "scrape.txt" + " 2>&1; echo rc=$?"), "rc=0\n");
  EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' " + url_ + "/other"), "404");
  Stop();
}

TEST_F(MetricsEndToEnd, CompileErrorsAndRunFailuresAreCounted) {
  // Two errors: an expression without a value, a built-in without its arguments.
  ASSERT_NO_FATAL_FAILURE(Start(1, "x = ;\nSendMsg(1);\n"));
  std::string text = ScrapeUntil("vuzir_script_run_failures_total", 1);
  EXPECT_EQ(SampleOr0(text, "vuzir_script_run_failures_total"), 1) << text << vuzir_->Err();
  EXPECT_EQ(SampleOr0(text, "vuzir_script_compile_errors_total"), 2) << text;
  Stop();
}

}  // namespace
}  // namespace vz
