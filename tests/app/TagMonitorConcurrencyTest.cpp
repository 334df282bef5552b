// Line threads, a typist, key consumers, the timer and the grid refresh all
// working on one status table at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeGrid.h"
#include "app/StatusHelpers.h"
#include "app/TagMonitor.h"

namespace vz {
namespace {

constexpr int kLines = 12;
constexpr int kWriters = 4;      // each owns lines w, w + 4, w + 8
constexpr int kKeyLine = 1;      // also written by its writer thread
constexpr int kWrites = 3000;
constexpr int kKeysTyped = 4000;
constexpr std::string_view kKeyAlphabet = "0123456789*#";

// Counts notices from every writing thread.
struct CountingListener : TagCellListener {
  std::atomic<int> notices{0};
  void CellChanged(int, int, int, int) override { notices.fetch_add(1); }
};

std::string LastText(int line, int col) {
  return "last " + std::to_string(line) + "/" + std::to_string(col);
}

void WriteLines(int writer) {
  for (int i = 0; i < kWrites; ++i) {
    for (int line = writer; line < kLines; line += kWriters) {
      ShowRunLine(line, i % 2 ? "Play(\"a.wav\");" : "GetKeys(k, 4);", i);
      SetLineStatus(line, i % 3 ? "运行" : "连通 0:01");
      SetLineInfo(line, i % 3, "info " + std::to_string(i));
      SetLineUserColors(line, i % 16, 15 - i % 16);
      if (line != kKeyLine) ShowLineKeys(line, std::string(i % 30, '5'));
    }
  }
  for (int line = writer; line < kLines; line += kWriters) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      if (line != kKeyLine || col != kColKeys) pMonitor.load()->SetText(line, col, LastText(line, col));
    }
  }
}

TEST(TagMonitorConcurrency, WritersTypistConsumersAndRefresh) {
  TagMonitorSettings settings;
  settings.colGroups = 3;
  settings.english = true;
  settings.dispTalkTime = true;
  TagMonitor monitor(kLines, settings);
  CountingListener listener;
  monitor.SetCellListener(&listener);
  test::FakeGrid grid;
  monitor.LayoutGrid(grid);
  pMonitor = &monitor;

  std::atomic<int> keysTaken{0};
  std::atomic<bool> writersDone{false};
  std::mutex takenLock;
  std::map<char, int> taken;

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(WriteLines, w);
  // The operator types one key at a time into line 1's keys cell.
  threads.emplace_back([&] {
    for (int i = 0; i < kKeysTyped; ++i) {
      monitor.AppendKeys(kKeyLine, kKeyAlphabet.substr(i % kKeyAlphabet.size(), 1));
    }
  });
  // Two virtual-line consumers take keys until every typed key is taken.
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      std::map<char, int> mine;
      // A lost key would leave the count short for ever: give up after a
      // minute and let the checks below report it.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (keysTaken.load() < kKeysTyped && std::chrono::steady_clock::now() < giveUp) {
        const std::string keys = monitor.TakeKeys(kKeyLine, c + 2);
        for (char key : keys) ++mine[key];
        keysTaken.fetch_add(static_cast<int>(keys.size()));
        if (keys.empty()) std::this_thread::yield();
      }
      std::lock_guard guard(takenLock);
      for (auto [key, count] : mine) taken[key] += count;
    });
  }
  // The window thread: the timer's view of the lines and the grid refresh.
  std::thread window([&] {
    for (int tick = 0; !writersDone.load(); ++tick) {
      const int line = tick % kLines;
      monitor.SetConnected(line, tick % 2 == 0);
      monitor.SetBlocked(line, tick % 5 == 0);
      monitor.RenewStatusColumns(line);
      (void)monitor.GetCellColors(line, tick % 8 >= 5);
      (void)monitor.KeysLength(kKeyLine);
      grid.firstRow = 1 + tick % 3;  // scroll, so some cells wait
      monitor.RefreshGrid(grid);
    }
  });
  for (auto& thread : threads) thread.join();
  writersDone = true;
  window.join();
  pMonitor = nullptr;
  monitor.SetCellListener(nullptr);

  // Every typed key was taken exactly once.
  EXPECT_EQ(keysTaken.load(), kKeysTyped);
  EXPECT_EQ(monitor.KeysLength(kKeyLine), 0);
  for (size_t i = 0; i < kKeyAlphabet.size(); ++i) {
    const int typed = static_cast<int>(kKeysTyped / kKeyAlphabet.size() +
                                       (i < kKeysTyped % kKeyAlphabet.size()));
    EXPECT_EQ(taken[kKeyAlphabet[i]], typed) << kKeyAlphabet[i];
  }
  // The last write of each cell is in the table and, after one more
  // refresh with everything in view, in the grid: no change mark was lost.
  grid.firstRow = 1;
  monitor.RefreshGrid(grid);
  for (int line = 0; line < kLines; ++line) {
    for (int col = 0; col < kColumnsPerLine; ++col) {
      if (line == kKeyLine && col == kColKeys) continue;
      EXPECT_EQ(monitor.GetText(line, col), LastText(line, col));
      EXPECT_EQ(grid.cells[monitor.GridRowOf(line)][monitor.GridColOf(line, col)],
                LastText(line, col));
    }
  }
  EXPECT_EQ(grid.cells[monitor.GridRowOf(kKeyLine)][monitor.GridColOf(kKeyLine, kColKeys)], "");
  EXPECT_GT(listener.notices.load(), kWriters * kWrites);
}

}  // namespace
}  // namespace vz
