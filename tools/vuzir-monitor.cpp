// vuzir-monitor: a terminal remote monitor. Connects to the platform's
// monitor port and shows the live line status table (all lines, the eight
// columns in the status colours, the summary line), refreshed every half
// second; --once prints one snapshot as plain text and ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/TagMonitor.h"
#include "net/MonitorClient.h"
#include "platform/Clock.h"

namespace {

constexpr int kDefaultPort = 2004;
constexpr int kRefreshMs = 500;
constexpr int kAnswerTimeoutMs = 10000;
// The cell widths on the terminal, by column.
constexpr int kWidths[vz::kColumnsPerLine] = {14, 14, 12, 8, 20, 12, 12, 12};

volatile std::sig_atomic_t stopRequested = 0;

void Usage() {
  std::fputs(
      "Usage: vuzir-monitor [--once] HOST[:PORT]\n"
      "Shows the line status table of a VuZir platform (port 2004 unless given).\n"
      "  --once   print one snapshot as text and end\n",
      stderr);
}

std::string Colour(const vz::TagRgb& c, bool background) {
  return "\x1b[" + std::string(background ? "48" : "38") + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) +
         ";" + std::to_string(c.b) + "m";
}

// A cell padded or cut to its width, in its colours.
std::string Cell(const vz::TagMonitorViewCell& cell, int width) {
  std::string text = cell.text.substr(0, static_cast<size_t>(width));
  text.resize(static_cast<size_t>(width), ' ');
  const auto& palette = vz::kPalette;
  return Colour(palette[static_cast<size_t>(cell.font) % vz::kPaletteSize], false) +
         Colour(palette[static_cast<size_t>(cell.background) % vz::kPaletteSize], true) + text + "\x1b[0m";
}

void Draw(const vz::TagMonitorView& view) {
  std::string screen = "\x1b[H\x1b[2J";
  for (int line = 0; line < view.Lines(); ++line) {
    for (int col = 0; col < vz::kColumnsPerLine; ++col) screen += Cell(view.Row(line)[col], kWidths[col]) + " ";
    screen += '\n';
  }
  screen += view.Summary() + '\n';
  std::fputs(screen.c_str(), stdout);
  std::fflush(stdout);
}

// Asks until a packet was not cut at the limit: the view is then whole.
bool Refresh(vz::TagMonitorClient& client, vz::TagMonitorView& view) {
  for (bool cut = true; cut;) {
    auto update = client.Request(kAnswerTimeoutMs, &cut);
    if (!update) return false;
    view.Apply(*update);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool once = false;
  std::string target;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--once") {
      once = true;
    } else if (a == "--help" || a == "-h" || !target.empty()) {
      Usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    } else {
      target = a;
    }
  }
  if (target.empty()) {
    Usage();
    return 2;
  }
  size_t colon = target.rfind(':');
  std::string host = target.substr(0, colon);
  int port = colon == std::string::npos ? kDefaultPort : std::atoi(target.c_str() + colon + 1);
  vz::TagMonitorClient client;
  if (client.Connect(host, port, 5) != 0) {
    std::fprintf(stderr, "vuzir-monitor: cannot connect to %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::signal(SIGINT, [](int) { stopRequested = 1; });
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  vz::TagMonitorView view;
  while (!stopRequested) {
    if (!Refresh(client, view)) {
      std::fputs("vuzir-monitor: the platform closed the connection\n", stderr);
      return 1;
    }
    if (once) {
      std::fputs(view.Text().c_str(), stdout);
      return 0;
    }
    Draw(view);
    vz::SleepMs(kRefreshMs);
  }
  return 0;
}
