// Real script instances on numbered lines for the service tests: each line
// compiles its own script in a private working directory, is registered as
// the line drive would register it, and runs once on this thread or on a
// thread of its own. Process-wide service state is emptied before each test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "engine/TagLineScripts.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"
#include "lines/TagRunCfg.h"
#include "services/AcdList.h"
#include "services/MsgQueues.h"
#include "services/ServiceBuiltins.h"
#include "services/ShareMem.h"
#include "support/TempDir.h"

namespace vz::test {

class LinesFixture : public ::testing::Test {
 protected:
  struct Line {
    TagNvCall call;
    std::unique_ptr<TagTelBasic> script;
    std::thread thread;
  };

  void SetUp() override {
    char buf[4096];
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    RegisterEngineBuiltins();
    RegisterServiceBuiltins();
    SetLinesCount(kLines);
    RunCfg().maxMsgNum = 2048;
    for (int q = 0; q < kQueueCount; ++q) {
      SystemQueue(q).EraseIf(AnyMsg());
      ServerQueue(q).EraseIf(AnyMsg());
    }
    TagShareMem::System().Clear();
    TagAcdList::Instance().Reset();
  }

  void TearDown() override {
    for (auto& [n, line] : lines_) {
      if (line->thread.joinable()) line->thread.join();
      TagLineScripts::Registry().Detach(n);
    }
    lines_.clear();
    RunCfg().maxMsgNum = 2048;
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
  }

  // Compiles text as line n's script and registers it; nullptr (with a
  // failure naming the compile errors) when it does not compile.
  TagTelBasic* Load(int n, const std::string& text) {
    std::string file = "line" + std::to_string(n) + ".nvs";
    WriteFile(dir_ / file, text);
    TagMemNvs::Cache().Clear();
    auto line = std::make_unique<Line>();
    line->call.lineType = kLineVirtual;
    line->call.channel = n;
    line->script = std::make_unique<TagTelBasic>(file, n, &line->call, nullptr);
    if (line->script->resultCode != 0) {
      ADD_FAILURE() << "line " << n << " does not compile:\n" << ReadFile(dir_ / ("errmsg" + std::to_string(n) + ".txt"));
      return nullptr;
    }
    line->script->settings.runOnce = true;
    TagTelBasic* s = line->script.get();
    TagLineScripts::Registry().Attach(n, s);
    lines_[n] = std::move(line);
    return s;
  }

  // Runs line n's script once on this thread.
  void RunHere(int n) { lines_.at(n)->script->Run(); }
  // Starts line n's script once on a thread of its own.
  void Start(int n) {
    Line& l = *lines_.at(n);
    l.thread = std::thread([&l] { l.script->Run(); });
  }
  void Join(int n) {
    if (lines_.at(n)->thread.joinable()) lines_.at(n)->thread.join();
  }
  Line& LineAt(int n) { return *lines_.at(n); }

  // The text form of a variable of line n's script ("<missing>" when unknown).
  std::string Var(int n, const std::string& name) {
    TagVar* v = lines_.at(n)->script->FindVar(name);
    return v ? v->ToText() : "<missing>";
  }

  static constexpr int kLines = 40;
  TempDir dir_;

 private:
  std::string oldDir_;
  std::map<int, std::unique_ptr<Line>> lines_;
};

}  // namespace vz::test
