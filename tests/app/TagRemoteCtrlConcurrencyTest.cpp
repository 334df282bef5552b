// Line threads write the status table while a monitor keeps asking: no
// change is lost, and once the writers stop, the monitor's copy of the
// table equals the table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/TagRemoteCtrl.h"
#include "net/MonitorClient.h"
#include "support/Loopback.h"

namespace vz::test {
namespace {

TEST(RemoteCtrlConcurrency, MonitorsConvergeWhileLinesWrite) {
  constexpr int kLines = 40;
  TagMonitor table(kLines);
  TagRemoteSettings settings;
  settings.port = FreePort();
  settings.maxConnections = 2;
  settings.allow = "127.0.0.0/8";
  TagRemoteCtrl server(table, settings);
  table.SetCellListener(&server);
  ASSERT_TRUE(server.Listening());

  TagMonitorClient monitor;
  ASSERT_EQ(monitor.Connect("127.0.0.1", settings.port, 10), 0);
  ASSERT_TRUE(monitor.Request(10000));
  std::atomic<int> finished{0};
  std::vector<std::thread> lines;
  for (int t = 0; t < 4; ++t) {
    lines.emplace_back([&, t] {
      for (int round = 0; round < 300; ++round) {
        for (int line = t; line < kLines; line += 4) {
          table.SetText(line, 4, "round " + std::to_string(round));
          table.SetText(line, 5 + round % 3, std::to_string(line * round));
        }
        server.SetSummary("summary " + std::to_string(round));
      }
      finished.fetch_add(1);
    });
  }
  TagMonitorView view;
  while (finished.load() < 4) {
    if (auto u = monitor.Request(10000)) view.Apply(*u);
  }
  for (auto& l : lines) l.join();
  // One more answer takes whatever was still marked.
  auto last = monitor.Request(10000);
  ASSERT_TRUE(last);
  view.Apply(*last);
  ASSERT_EQ(view.Lines(), kLines);
  for (int line = 0; line < kLines; ++line) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      EXPECT_EQ(view.Row(line)[static_cast<size_t>(col)].text, table.GetText(line, col)) << line << "," << col;
    }
  }
  EXPECT_EQ(view.Summary(), "summary 299");
  table.SetCellListener(nullptr);
}

}  // namespace
}  // namespace vz::test
