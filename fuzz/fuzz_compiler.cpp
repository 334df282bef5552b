// Compiles arbitrary text as a script file: no input may crash the
// compiler; bad scripts only give error records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Host.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"

namespace {

class SilentShell : public vz::TagShell {
 public:
  void ShowMessage(std::string_view, std::string_view) override {}
};

SilentShell g_shell;

void Setup() {
  char dir[] = "/tmp/vzfuzzXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  vz::RegisterEngineBuiltins();
  vz::SetShell(&g_shell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (std::FILE* f = std::fopen("f.nvs", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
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
