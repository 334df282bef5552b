// Scripts for the network tests: compiled from source text in a temporary
// directory, run once on a virtual line (on this thread or a thread of
// their own), then inspected through their variables.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "engine/builtins/EngineBuiltins.h"
#include "net/NetBuiltins.h"
#include "services/ServiceBuiltins.h"
#include "support/Loopback.h"
#include "support/TestScript.h"

namespace vz::test {

inline void RegisterNetTestBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEngineBuiltins();
    RegisterServiceBuiltins();
    RegisterNetBuiltins();
  });
}

class NetScript : public TestScript {
 public:
  NetScript(const TempDir& dir, const std::string& source, int line = 950)
      : TestScript(RegisterNetTestBuiltins, dir, source, line) {
    EXPECT_TRUE(Compiled()) << Errors();
  }
  ~NetScript() { Join(); }

  // Runs the flow once on a thread of its own.
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Asks the running script to end, as the line drive does.
  void Stop() {
    script().RequestQuit();
    script().Stop();
    script().runState.leave.store(true);
  }
  // Destroys the script instance (releasing its sockets).
  void End() {
    Join();
    TestScript::End();
  }

 private:
  std::thread thread_;
};

}  // namespace vz::test
