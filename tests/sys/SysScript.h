// Scripts for the sys tests: compiled from source text written into a
// temporary directory, run once on a virtual line, then inspected through
// their variables.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/LanguageBuiltins.h"
#include "support/TestScript.h"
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

class SysScript : public TestScript {
 public:
  SysScript(const TempDir& dir, const std::string& source, int line = 900)
      : TestScript(RegisterSysTestBuiltins, dir, source, line) {}
};

}  // namespace vz::test
