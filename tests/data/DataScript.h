// Scripts for the data tests: compiled from source text written into a
// temporary directory, run once on a virtual line, then inspected through
// their variables.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "data/DataSets.h"
#include "engine/Host.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "support/TempDir.h"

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

// Replaces every "@D" in a script text with the directory `dir`.
inline std::string InDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("@D"); at != std::string::npos; at = text.find("@D", at + dir.size())) {
    text.replace(at, 2, dir);
  }
  return text;
}

class DataScript {
 public:
  // `line` names the script's error log "errmsg<line>.txt".
  DataScript(const TempDir& dir, const std::string& source, int line = 900) {
    RegisterDataTestBuiltins();
    static std::atomic<int> serial{0};
    std::string file = dir / ("s" + std::to_string(line) + "-" + std::to_string(serial++) + ".nvs");
    WriteFile(file, InDir(source, dir.Path()));
    call_.channel = line;
    call_.lineType = kLineVirtual;
    script_ = std::make_unique<TagTelBasic>(file, line, &call_, nullptr);
    EXPECT_EQ(script_->resultCode, 0) << ReadFile("errmsg" + std::to_string(line) + ".txt");
  }

  // Runs the flow once; false when it did not compile.
  bool Run() {
    if (script_->resultCode != 0) return false;
    script_->runOnce = true;
    script_->Run();
    return true;
  }
  TagVar& Var(const std::string& name) {
    TagVar* v = script_->FindVar(name);
    EXPECT_NE(v, nullptr) << name;
    return v ? *v : TagVar::SharedNull();
  }
  int32_t Int(const std::string& name) { return Var(name).ToInt(); }
  std::string Text(const std::string& name) { return Var(name).ToText(); }
  TagTelBasic& script() { return *script_; }
  void End() { script_.reset(); }

 private:
  TagNvCall call_;
  std::unique_ptr<TagTelBasic> script_;
};

}  // namespace vz::test
