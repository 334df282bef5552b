// Scripts for the network tests: compiled from source text in a temporary
// directory, run once on a virtual line (on this thread or a thread of
// their own), then inspected through their variables.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"
#include "net/NetBuiltins.h"
#include "services/ServiceBuiltins.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace vz::test {

inline void RegisterNetTestBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEngineBuiltins();
    RegisterServiceBuiltins();
    RegisterNetBuiltins();
  });
}

// Replaces every `from` in text with `to`.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class NetScript {
 public:
  // `line` names the script's error log: scripts running at once use
  // different lines.
  NetScript(const TempDir& dir, const std::string& source, int line = 950) {
    RegisterNetTestBuiltins();
    static std::atomic<int> serial{0};
    std::string file = dir / ("n" + std::to_string(line) + "-" + std::to_string(serial++) + ".nvs");
    WriteFile(file, Replace(source, "@D", dir.Path()));
    call_.channel = line;
    call_.lineType = kLineVirtual;
    script_ = std::make_unique<TagTelBasic>(file, line, &call_, nullptr);
    EXPECT_EQ(script_->resultCode, 0) << ReadFile("errmsg" + std::to_string(line) + ".txt");
  }
  ~NetScript() { Join(); }

  bool Run() {
    if (script_->resultCode != 0) return false;
    script_->runOnce = true;
    script_->Run();
    return true;
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Asks the running script to end, as the line drive does.
  void Stop() {
    script_->RequestQuit();
    script_->Stop();
    script_->leave.store(true);
  }

  TagVar& Var(const std::string& name) {
    TagVar* v = script_->FindVar(name);
    EXPECT_NE(v, nullptr) << name;
    return v ? *v : TagVar::SharedNull();
  }
  int32_t Int(const std::string& name) { return Var(name).ToInt(); }
  std::string Text(const std::string& name) { return Var(name).ToText(); }
  TagTelBasic& script() { return *script_; }
  // Destroys the script instance (releasing its sockets).
  void End() {
    Join();
    script_.reset();
  }

 private:
  TagNvCall call_;
  std::unique_ptr<TagTelBasic> script_;
  std::thread thread_;
};

}  // namespace vz::test
