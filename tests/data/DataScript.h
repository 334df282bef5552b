// Scripts for the data tests: compiled from source text written into a
// temporary directory, run once on a virtual line, then inspected through
// their variables.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "data/DataSets.h"
#include "engine/Host.h"
#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "support/TestScript.h"

namespace vz::test {

// Keeps run-log entries and message boxes for the checks.
class RecordingLog : public TagLogSink, public TagShell {
 public:
  void Write(std::string_view text) override {
    std::lock_guard g(lock);
    entries.emplace_back(text);
  }
  void WriteRaw(std::string_view text) override { Write(text); }
  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::lock_guard g(lock);
    messages.push_back(std::string(caption) + "|" + std::string(text));
  }
  bool Logged(const std::string& text) {
    std::lock_guard g(lock);
    for (const std::string& e : entries) {
      if (e.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex lock;
  std::vector<std::string> entries;
  std::vector<std::string> messages;
};

// Installs a RecordingLog as the log sink and the shell for its lifetime.
class LogScope {
 public:
  LogScope() {
    SetLogSink(&log);
    SetShell(&log);
  }
  ~LogScope() {
    SetShell(nullptr);
    SetLogSink(nullptr);
  }
  RecordingLog log;
};

inline void RegisterDataTestBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterLanguageBuiltins();
    RegisterCoreBuiltins();
    RegisterDataBuiltins();
  });
}

class DataScript : public TestScript {
 public:
  DataScript(const TempDir& dir, const std::string& source, int line = 900)
      : TestScript(RegisterDataTestBuiltins, dir, source, line) {
    EXPECT_TRUE(Compiled()) << Errors();
  }
};

}  // namespace vz::test
