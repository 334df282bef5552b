// Scripts for the subsystem tests: compiled from source text written into a
// temporary directory ("@D" in the text names that directory), run once on
// a virtual line, then inspected through their variables.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "support/TempDir.h"

namespace vz::test {

// Replaces every `from` in text with `to`.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class TestScript {
 public:
  // registerBuiltins runs first (the built-ins the script's subsystem needs);
  // `line` names the script's error log "errmsg<line>.txt": scripts that
  // exist at the same time use different lines.
  TestScript(void (*registerBuiltins)(), const TempDir& dir, const std::string& source, int line) {
    registerBuiltins();
    // A new file name each time: compiled script texts are cached by name.
    static std::atomic<int> serial{0};
    std::string file = dir / ("s" + std::to_string(line) + "-" + std::to_string(serial++) + ".nvs");
    WriteFile(file, Replace(source, "@D", dir.Path()));
    call_.channel = line;
    call_.lineType = kLineVirtual;
    script_ = std::make_unique<TagTelBasic>(file, line, &call_, nullptr);
  }

  bool Compiled() const { return script_->resultCode == 0; }
  // The compile errors of the script, for a failed expectation's message.
  std::string Errors() const { return ReadFile("errmsg" + std::to_string(call_.channel) + ".txt"); }
  // Runs the flow once; false when it did not compile.
  bool Run() {
    if (!Compiled()) return false;
    script_->settings.runOnce = true;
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
  // Destroys the script instance (releasing its files, sockets, libraries).
  void End() { script_.reset(); }

 private:
  TagNvCall call_;
  std::unique_ptr<TagTelBasic> script_;
};

}  // namespace vz::test
