// Compiles arbitrary text as a script file: no input may crash the
// compiler; bad scripts only give error records.
#include <cstdio>

#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "fuzz/ScriptFuzzing.h"

namespace {

fuzzing::SilentShell g_shell;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::WriteScriptFile(data, size);
  vz::SetShell(&g_shell);
  // An included file the input may name.
  if (std::FILE* f = std::fopen("inc.nvs", "wb")) {
    std::fputs("y = 1;\nfunction g(a)\n{\n  return(a);\n}\n", f);
    std::fclose(f);
  }
  vz::TagMemNvs::Cache().Clear();
  vz::TagNvCall call;
  vz::TagTelBasic script("f.nvs", 0, &call, nullptr);
  return 0;
}
