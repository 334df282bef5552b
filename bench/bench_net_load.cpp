// Load on the network side: 200 HTTP clients at once against one line
// serving with HttpServerRecv/HttpServerSend, while 10 remote monitors ask
// for updates of a 480-line status table that line threads keep changing.
// Prints requests per second, request and monitor packet latencies, and the
// longest status-table write (how responsive the lines stayed).
//
//   build/bin/bench_net_load [CLIENTS] [REQUESTS_PER_CLIENT] [SECONDS_OF_MONITORING]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Builtins.h"
#include "app/TagRemoteCtrl.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "net/MonitorClient.h"
#include "tests/support/Loopback.h"

namespace {

using vz::test::ConnectFrom;
using vz::test::FreePort;
using Clock = std::chrono::steady_clock;
constexpr int kLines = 480;
constexpr int kMonitors = 10;
constexpr int kWriters = 8;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One GET; its latency in ms, or a negative value when it failed.
double Get(int port) {
  auto t0 = Clock::now();
  int s = ConnectFrom("127.0.0.1", port);
  if (s < 0) return -1;
  // No reply within 30 s counts as a failure instead of holding the run.
  timeval limit{30, 0};
  // The limit applies to each recv call, not to the whole reply. A timeout makes recv return -1,
  // which ends the read loop just as a closed connection does.
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const char request[] = "GET /load HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The length leaves out the literal's terminating zero. MSG_NOSIGNAL turns a connection closed
  // by the peer into an error return instead of a SIGPIPE that would end the process.
  send(s, request, sizeof request - 1, MSG_NOSIGNAL);
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = recv(s, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(s);
  // Success depends on the expected body text, not on how reading ended. Reading goes on until the
  // peer closes, so the latency runs from before the connect to the end of the connection.
  return reply.find("hello from the line") == std::string::npos ? -1 : Ms(Clock::now() - t0);
}

// Collects results from many threads at once. Add takes the lock, but Print sorts in place without
// it, so call Print only after the adding threads are joined.
struct Latencies {
  std::mutex lock;
  std::vector<double> ms;
  int failed = 0;
  void Add(double v) {
    std::lock_guard g(lock);
    if (v < 0) ++failed; else ms.push_back(v);
  }
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    // Picks an actual sample without interpolating: with 2000 values, 0.99 gives index 1980. The
    // clamp keeps the index inside the vector, and an empty set prints as 0.
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    std::printf("%s: %zu done, %d failed; latency ms p50 %.2f, p99 %.2f, max %.2f\n", what, ms.size(), failed,
                at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back());
  }
};

// The serving line: answers every request with the default head.
const char* kServeScript = R"(srv = HttpServerOpen(@P);
while (srv > 0)
{
  head = "";
  body = "";
  addr = "";
  c = HttpServerRecv(srv, head, body, addr);
  if (c > 0)
    HttpServerSend(c, "", "hello from the line");
}
)";

}  // namespace

int main(int argc, char** argv) {
  int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  int perClient = argc > 2 ? std::atoi(argv[2]) : 10;
  vz::RegisterAllBuiltins();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vz-bench-net-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int httpPort = FreePort();
  std::string script = kServeScript;
  // The port goes into the script text before it is saved, so the line opens the same port the
  // clients connect to.
  script.replace(script.find("@P"), 2, std::to_string(httpPort));
  std::ofstream(dir / "serve.nvs") << script;

  vz::TagNvCall call;
  vz::TagTelBasic serving((dir / "serve.nvs").string(), 0, &call, nullptr);
  // No thread runs yet, so a plain return is possible here; leaving main with a joinable
  // std::thread would terminate the process.
  if (serving.resultCode != 0) return 1;
  serving.settings.runOnce = true;
  std::thread server([&] { serving.Run(); });

  vz::TagMonitor table(kLines);
  vz::TagRemoteSettings settings;
  settings.port = FreePort();
  settings.maxConnections = kMonitors;
  // The range covers the separate loopback addresses the monitors connect from.
  settings.allow = "127.0.0.0/8";
  vz::TagRemoteCtrl remote(table, settings);
  table.SetCellListener(&remote);

  std::atomic<bool> running{true};
  std::atomic<int64_t> longestWriteUs{0};
  std::atomic<int64_t> writes{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them, since main joins them before it returns.
    writers.emplace_back([&, w] {
      for (int round = 0; running.load(); ++round) {
        // Each writer owns every eighth line, so no two write the same one: writer 3 takes 3, 11,
        // 19 up to 475, 60 lines in all.
        for (int line = w; line < kLines; line += kWriters) {
          auto t0 = Clock::now();
          // The status alternates and the step number rises, so every round really changes both
          // cells. The time taken spans the two writes together.
          table.SetText(line, vz::kColStatus, round % 2 ? "连通" : "运行");
          table.SetText(line, vz::kColRunInfo, "step " + std::to_string(round));
          int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
          int64_t seen = longestWriteUs.load();
          // Raises the shared maximum without a lock. A failed exchange reloads seen: with us 40
          // and seen 25, if another thread has stored 50 meanwhile, seen becomes 50 and the loop
          // ends. A spurious failure just tries again.
          while (us > seen && !longestWriteUs.compare_exchange_weak(seen, us)) {
          }
          writes.fetch_add(2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  Latencies monitorLatency;
  std::vector<std::thread> monitors;
  for (int m = 0; m < kMonitors; ++m) {
    monitors.emplace_back([&, m] {
      std::string from = "127.0.0." + std::to_string(m + 1);
      vz::TagMonitorClient client;
      int fd = ConnectFrom(from.c_str(), settings.port);
      if (fd < 0) return;
      client.Attach(fd);
      while (running.load()) {
        auto t0 = Clock::now();
        monitorLatency.Add(client.Request(10000) ? Ms(Clock::now() - t0) : -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }

  // Give the serving line and the monitors a moment to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Latencies httpLatency;
  // Timing starts after the pause, which keeps start-up out of the request rate.
  auto t0 = Clock::now();
  std::vector<std::thread> users;
  for (int c = 0; c < clients; ++c) {
    users.emplace_back([&] {
      // A client sends its requests one after another on fresh connections, so at most one per
      // client is under way.
      for (int r = 0; r < perClient; ++r) httpLatency.Add(Get(httpPort));
    });
  }
  for (auto& u : users) u.join();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Monitors and writers are stopped only after the last HTTP client is done, so their load lasts
  // through the whole timed phase. They check the flag between rounds, and the joins wait for the
  // round in progress.
  running.store(false);
  for (auto& m : monitors) m.join();
  for (auto& w : writers) w.join();
  // Ended as the line drive ends a line.
  serving.RequestQuit();
  serving.Stop();
  serving.runState.leave.store(true);
  // The script loops for as long as its server handle is positive, so the quit calls and the leave
  // flag must come before this join, which waits for Run to return.
  server.join();
  // Detached while both objects exist: remote is declared after table and is therefore destroyed
  // first.
  table.SetCellListener(nullptr);

  // The rate counts only requests that succeeded: 2000 of them in 4 s give 500 per second.
  std::printf("%d HTTP clients x %d requests against one serving line: %.1f requests/s over %.2f s\n", clients,
              perClient, static_cast<double>(httpLatency.ms.size()) / seconds, seconds);
  httpLatency.Print("HTTP requests");
  monitorLatency.Print("monitor answers (10 monitors, 480 lines changing)");
  std::printf("status-table writes: %lld, longest %lld us\n", static_cast<long long>(writes.load()),
              static_cast<long long>(longestWriteUs.load()));
  std::filesystem::remove_all(dir);
  return 0;
}
