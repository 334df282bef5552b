// The window thread's busy time per timer tick: 480 lines change their
// status and run information every 100 ms (on a thread of their own, as
// line threads do) while the window copies the changed cells into the
// status grid and repaints it, every 100 ms for a few seconds. Prints the
// mean and the worst busy time per tick, with and without the grid's pause
// after each burst of cell writes.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_window [GROUPS]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/TagMonitor.h"
#include "app/window/LineGrid.h"
#include "platform/Clock.h"

namespace {

constexpr int kLines = 480;
constexpr int kChangeMs = 100;
constexpr int kTickMs = 100;
constexpr int kTicks = 40;

struct Figures {
  double meanMs = 0, worstMs = 0;
};

Figures Measure(vz::TagMonitor& monitor, vz::TagLineGrid& grid) {
  std::atomic<bool> stop{false};
  std::thread lines([&] {
    const char* words[] = {"运行", "连通", "堵塞"};
    for (int round = 0; !stop.load(); ++round) {
      for (int i = 0; i < kLines; ++i) {
        monitor.SetText(i, vz::kColStatus, words[(round + i) % 3]);
        monitor.SetText(i, vz::kColRunInfo, "Play(\"welcome.wav\"); // round " + std::to_string(round));
      }
      vz::SleepMs(kChangeMs);
    }
  });
  double total = 0, worst = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    QElapsedTimer busy;
    busy.start();
    monitor.RefreshGrid(grid);
    grid.viewport()->repaint();
    double ms = busy.nsecsElapsed() / 1e6;
    total += ms;
    worst = std::max(worst, ms);
    QApplication::processEvents();
    vz::SleepMs(kTickMs);
  }
  stop.store(true);
  lines.join();
  return {total / kTicks, worst};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int groups = argc > 1 ? std::atoi(argv[1]) : 1;
  vz::TagMonitorSettings settings;
  settings.english = true;
  settings.colGroups = groups;
  vz::TagMonitor monitor(kLines, settings);
  vz::TagLineGrid grid;
  grid.resize(1031, 515);
  grid.SetMonitor(&monitor);
  monitor.LayoutGrid(grid);
  grid.show();
  for (int i = 0; i < kLines; ++i) monitor.SetText(i, vz::kColLine, std::to_string(i) + " : VirtualLine");
  Figures f = Measure(monitor, grid);
  std::printf("%d lines, %d group(s): busy per tick mean %.2f ms, worst %.2f ms\n", kLines, groups, f.meanMs,
              f.worstMs);
  return 0;
}
