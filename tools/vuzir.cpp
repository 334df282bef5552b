// vuzir: the platform. Runs the lines of the installation in the working
// directory (VuZirRun.cfg) until the Exit command.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Builtins.h"
#include "app/ConsoleFrontEnd.h"
#include "app/FrontEndSignals.h"
#ifdef VUZIR_HAVE_WINDOW
#include "app/window/MainWindow.h"
#endif
#include "engine/Host.h"
#include "platform/NamedEvent.h"
#include "platform/RuntimeDir.h"

namespace {

// Parses the options, then either signals the running instance through a named event and exits, or
// goes on to run the platform itself. In the second case the signal watch is set up first, then
// the builtins are registered, and one front end takes over until it returns the exit status. The
// window is chosen when it is built in, wanted and has a display, the console otherwise.
const char kUsage[] =
    "Usage: vuzir [--headless] [--workdir DIR]\n"
    "       vuzir --quit | --show\n"
    "\n"
    "Runs the platform on the installation in DIR (default: the current\n"
    "directory): VuZirRun.cfg, the scripts, the logs.\n"
    "\n"
    "  --headless     run in the console without a window; SIGINT and SIGTERM\n"
    "                 shut down in order, SIGHUP reloads the scripts; when\n"
    "                 standard input is a terminal a prompt offers status,\n"
    "                 keys, hangup, reload, exit and help\n"
    "  --workdir DIR  the installation's directory\n"
    "  --quit         ask the running instance to shut down\n"
    "  --show         ask the running instance to show its window\n"
    "  --help         this text\n"
    "\n"
    "Only one instance runs per runtime directory ($VUZIR_RUNTIME_DIR, else\n"
    "$XDG_RUNTIME_DIR/vuzir, else /tmp/vuzir-$UID).\n";

}  // namespace

int main(int argc, char** argv) {
  std::string workDir;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--workdir" && i + 1 < argc) {
      // As the last argument, --workdir has no value and falls through to the usage error, 64.
      workDir = argv[++i];
    } else if (a == "--quit" || a == "--show") {
      // Acts at once: arguments after this one are not looked at, and no front end starts.
      vz::TagNamedEvent event(vz::RuntimeDir(), a == "--quit" ? "VuZir Quit" : "VuZir Show");
      return event.Set() ? 0 : 1;
    } else {
      std::fputs(kUsage, stderr);
      return 64;
    }
  }
  // Before any thread starts, so that the signals reach only the watch.
  auto signals = vz::WatchFrontEndSignals();
  vz::RegisterAllBuiltins();
#ifdef VUZIR_HAVE_WINDOW
  if (!headless) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Only the presence of a display variable counts, so one set to an empty string passes; the
    // platform name must be exactly "offscreen".
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
                   (platform && std::string(platform) == "offscreen");
    if (display) return vz::RunWindow(argc, argv, workDir);
    std::fputs("vuzir: no display ($DISPLAY or $WAYLAND_DISPLAY); running headless.\n", stderr);
  }
#else
  if (!headless) std::fputs("vuzir: this build has no window; running headless.\n", stderr);
#endif
  // Reached with --headless, without a display, or in a build that has no window.
  vz::TagConsoleFrontEnd front;
  return front.Run(workDir);
}
