// Collects the run-log entries written while it exists (it is the log
// sink then), for tests that check what a run logged.
#pragma once
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Host.h"

namespace vz::test {

class LogLines : public TagLogSink {
 public:
  // level: the log level while it collects (line logs need 1); -1 keeps
  // the level as it is.
  explicit LogLines(int level = -1) : levelBefore_(LogLevel()) {
    if (level >= 0) SetLogLevel(level);
    SetLogSink(this);
  }
  ~LogLines() override {
    SetLogSink(nullptr);
    SetLogLevel(levelBefore_);
  }
  void Write(std::string_view text) override {
    std::lock_guard g(lock_);
    lines_.emplace_back(text);
  }
  void WriteRaw(std::string_view) override {}
  // The first entry holding every piece, or "".
  std::string Find(std::initializer_list<std::string> pieces) {
    std::lock_guard g(lock_);
    for (auto& l : lines_) {
      bool all = true;
      for (auto& p : pieces) all = all && l.find(p) != std::string::npos;
      if (all) return l;
    }
    return "";
  }
  bool Has(const std::string& piece) { return !Find({piece}).empty(); }
  // Every entry, one a line: for failure messages.
  std::string Text() {
    std::lock_guard g(lock_);
    std::string all;
    for (auto& l : lines_) all += l + "\n";
    return all;
  }

 private:
  const int levelBefore_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace vz::test
