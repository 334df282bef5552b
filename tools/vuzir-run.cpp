// vuzir-run: runs one script on a virtual line, for people writing scripts
// and for the tests.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <algorithm>
#include <sstream>
#include <string>

#include "app/Builtins.h"
#include "app/LogRouter.h"
#include "app/TagWriteLog.h"
#include "engine/Host.h"
#include "engine/TStdOut.h"
#include "engine/TagNvCall.h"
#include "engine/TagLineScripts.h"
#include "engine/TagTelBasic.h"
#include "lines/TagVirCard.h"
#include "platform/SignalWatch.h"
#include "platform/SoundDevice.h"

namespace {

const char kUsage[] =
    "Usage: vuzir-run [--once] [--keys DIGITS] [--log FILE] [--line N] [--sound DEV] SCRIPT\n"
    "\n"
    "Compiles SCRIPT as the main script of a virtual line and runs it in the\n"
    "current working directory. Print( writes \"N : text\" lines to standard output.\n"
    "\n"
    "  --once         end the first time the flow runs off its end, returns or\n"
    "                 calls Exit(; without it the script starts over at its end,\n"
    "                 as on a line, until SIGINT or SIGTERM (which request quit,\n"
    "                 so OnSysQuit() handlers run)\n"
    "  --keys DIGITS  keys typed for the line\n"
    "  --log FILE     write the line's run log (level 1) into FILE\n"
    "  --line N       the line number (default 0)\n"
    "  --sound DEV    the PC sound device: pulse or null (default: pulse when\n"
    "                 a server answers, else null)\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 after a normal end, the code given to Exit(, 2 when the\n"
    "script does not compile (its error records are printed to standard error).\n";

// The running script. Held while a quit request reaches it, so that once
// main has cleared it no request (from the signal watch's thread) is still
// inside the script or its call when main destroys them.
std::mutex g_scriptLock;
vz::TagTelBasic* g_script = nullptr;

void SetScript(vz::TagTelBasic* script) {
  std::lock_guard g(g_scriptLock);
  g_script = script;
}

void RequestScriptQuit() {
  std::lock_guard g(g_scriptLock);
  if (g_script) g_script->RequestQuit();
}

// On the signal watch's thread: a quit request wakes the waiting line.
void OnSignal(int) { RequestScriptQuit(); }

// Message boxes go to standard error; Exit( asks the script to quit.
class RunnerShell : public vz::TagShell {
 public:
  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::string t(text);
    for (char& c : t) {
      if (c == '\r') c = '\n';
    }
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(caption.size()), caption.data(), t.c_str());
  }
  void RequestQuit() override { RequestScriptQuit(); }
  // The keys typed for the line (--keys), taken by the virtual line.
  std::string PeekKeys(int) override {
    std::lock_guard g(lock_);
    return keys_;
  }
  std::string TakeKeys(int, int n) override {
    std::lock_guard g(lock_);
    size_t count = n < 0 ? keys_.size() : std::min(keys_.size(), static_cast<size_t>(n));
    std::string taken = keys_.substr(0, count);
    keys_.erase(0, count);
    return taken;
  }
  void SetKeys(int, std::string_view keys) override {
    std::lock_guard g(lock_);
    keys_ = keys;
  }

 private:
  std::mutex lock_;
  std::string keys_;
};

struct Options {
  bool once = false;
  std::string keys;
  std::string log;
  int line = 0;
  std::string sound;
  std::string script;
};

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--once") {
      o->once = true;
    } else if (a == "--log" && i + 1 < argc) {
      o->log = argv[++i];
    } else if (a == "--keys" && i + 1 < argc) {
      o->keys = argv[++i];
    } else if (a == "--sound" && i + 1 < argc) {
      o->sound = argv[++i];
    } else if (a == "--line" && i + 1 < argc) {
      o->line = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && o->script.empty()) {
      o->script = a;
    } else {
      return false;
    }
  }
  return !o->script.empty() && o->line >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, &opt)) {
    std::fputs(kUsage, stderr);
    return 64;
  }
  // Before any thread starts, so that the signals reach only the watch.
  vz::TagSignalWatch signals({SIGINT, SIGTERM}, OnSignal);
  vz::RegisterAllBuiltins();
  std::unique_ptr<vz::TagWriteLog> log;
  if (!opt.log.empty()) {
    vz::InstallLogRouter();
    log = std::make_unique<vz::TagWriteLog>(opt.log, 0, true, true);
    vz::AttachRunLog(log.get());
    vz::SetLogLevel(1);
  }
  vz::SetSoundDeviceChoice(opt.sound);
  RunnerShell shell;
  vz::SetShell(&shell);
  vz::SetLinesCount(opt.line + 1);
  vz::TagVirCall call(opt.line);
  call.channel = opt.line;
  call.lineType = vz::kLineVirtual;
  shell.SetKeys(opt.line, opt.keys);
  auto script = std::make_unique<vz::TagTelBasic>(opt.script, opt.line, &call, nullptr);
  if (script->resultCode != 0) {
    std::ifstream errors("errmsg" + std::to_string(opt.line) + ".txt");
    std::cerr << errors.rdbuf();
    vz::AttachRunLog(nullptr);
    vz::SetShell(nullptr);
    return 2;
  }
  script->settings.runOnce = opt.once;
  script->PrintOut().Open("");
  SetScript(script.get());
  // Other lines' services (messages, shared memory) reach the script by its line.
  vz::TagLineScripts::Registry().Attach(opt.line, script.get());
  script->Run();
  vz::TagLineScripts::Registry().Detach(opt.line);
  SetScript(nullptr);
  int code = script->runState.exitCode.load();
  script.reset();
  vz::AttachRunLog(nullptr);
  vz::SetShell(nullptr);
  return code;
}
