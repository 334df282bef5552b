// Compiling script files in a private working directory (the compiler
// writes "errmsg<line>.txt" there) with every engine built-in registered.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Host.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"
#include "support/TempDir.h"

namespace vz::test {

// Records message boxes and pauses instead of showing them.
class RecordingShell : public TagShell {
 public:
  void ShowMessage(std::string_view caption, std::string_view text) override {
    std::lock_guard g(lock);
    messages.push_back(std::string(caption) + "|" + std::string(text));
  }
  void OnPaused(TagTelBasic&) override { paused.fetch_add(1); }
  void RequestQuit() override { quitRequests.fetch_add(1); }
  std::mutex lock;
  std::vector<std::string> messages;
  std::atomic<int> paused{0};
  std::atomic<int> quitRequests{0};
};

class CompileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    RegisterEngineBuiltins();
    SetShell(&shell);
    call.lineType = kLineVirtual;
  }
  void TearDown() override {
    SetShell(nullptr);
    EXPECT_EQ(chdir(oldDir_.c_str()), 0);
  }

  std::unique_ptr<TagTelBasic> Compile(const std::string& text, const std::string& file = "t.nvs") {
    WriteFile(file, text);
    TagMemNvs::Cache().Clear();
    return std::make_unique<TagTelBasic>(file, 0, &call, nullptr);
  }
  // The error log without its summary record.
  std::string Records() {
    std::string log = ReadFile("errmsg0.txt");
    size_t summary = log.find("\nt.nvs: 总错误数");
    return summary == std::string::npos ? log : log.substr(0, summary);
  }

  TempDir dir_;
  std::string oldDir_;
  RecordingShell shell;
  TagNvCall call;
};

}  // namespace vz::test
