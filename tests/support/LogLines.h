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
  LogLines() { SetLogSink(this); }
  ~LogLines() override { SetLogSink(nullptr); }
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

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace vz::test
