// Scripts for the sys tests: compiled from source text written into a
// temporary directory, run once on a virtual line, then inspected through
// their variables.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "support/TempDir.h"
#include "sys/SysBuiltins.h"

namespace vz::test {

inline void RegisterSysTestBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Compile errors go to "errmsg<line>.txt" in the working directory: the
    // test program works in a folder of its own, never in the tree.
    static TempDir work;
    if (chdir(work.Path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << work.Path();
    RegisterLanguageBuiltins();
    RegisterCoreBuiltins();
    RegisterTextFileBuiltins();
    RegisterFileBuiltins();
    RegisterProcessBuiltins();
    RegisterDllBuiltins();
  });
}

// Replaces every "@D" in a script text with the directory `dir`.
inline std::string InDir(std::string text, const std::string& dir) {
  for (size_t at = text.find("@D"); at != std::string::npos; at = text.find("@D", at + dir.size())) {
    text.replace(at, 2, dir);
  }
  return text;
}

class SysScript {
 public:
  // `line` names the script's error log "errmsg<line>.txt": tests running
  // at once use different lines.
  SysScript(const TempDir& dir, const std::string& source, int line = 900) {
    RegisterSysTestBuiltins();
    // A new file name each time: compiled script texts are cached by name.
    static std::atomic<int> serial{0};
    std::string file = dir / ("s" + std::to_string(line) + "-" + std::to_string(serial++) + ".nvs");
    WriteFile(file, InDir(source, dir.Path()));
    call_.channel = line;
    call_.lineType = kLineVirtual;
    script_ = std::make_unique<TagTelBasic>(file, line, &call_, nullptr);
  }

  bool Compiled() const { return script_->resultCode == 0; }
  // Runs the flow once; false when it did not compile.
  bool Run() {
    if (!Compiled()) return false;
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
  // Destroys the script instance (releasing its files and libraries).
  void End() { script_.reset(); }

 private:
  TagNvCall call_;
  std::unique_ptr<TagTelBasic> script_;
};

}  // namespace vz::test
