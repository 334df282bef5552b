// What the fuzz targets that compile script files share: a shell that shows
// nothing, a private working folder with the engine's built-ins, and the
// input written as the script file f.nvs.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Host.h"
#include "engine/builtins/EngineBuiltins.h"

namespace fuzzing {

class SilentShell : public vz::TagShell {
 public:
  explicit SilentShell(bool showsRunLines = false) : TagShell(showsRunLines) {}
  void ShowMessage(std::string_view, std::string_view) override {}
};

// Once per process: a fresh folder under /tmp becomes the working folder
// (scripts write their error records and files there) and holds the
// runtime folder (where Exit( sets its named event), and the engine's
// built-ins are registered. Then writes the input as f.nvs.
inline void WriteScriptFile(const uint8_t* data, size_t size) {
  static bool ready = [] {
    char dir[] = "/tmp/vzfuzzXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    setenv("VUZIR_RUNTIME_DIR", (std::string(dir) + "/rt").c_str(), 1);
    vz::RegisterEngineBuiltins();
    return true;
  }();
  (void)ready;
  if (std::FILE* f = std::fopen("f.nvs", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace fuzzing
