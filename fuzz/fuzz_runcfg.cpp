// libFuzzer target: the reader of VuZirRun.cfg on arbitrary bytes, with the
// line-list parser that its sections use. Nothing may crash, and a line list
// never names more numbers than a section may hold.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Host.h"
#include "lines/TagRunCfg.h"

namespace {

// Configuration errors show message boxes; a fuzzer has nobody to show them to.
class SilentShell : public vz::TagShell {
 public:
  void ShowMessage(std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentShell shell;
  static const bool ready = [] {
    char dir[] = "/tmp/vzfuzzXXXXXX";
    vz::SetShell(&shell);
    return mkdtemp(dir) && chdir(dir) == 0;
  }();
  if (!ready) std::abort();
  if (std::FILE* f = std::fopen("VuZirRun.cfg", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vz::TagRunCfg cfg;
  int r = vz::ReadRunCfg("VuZirRun.cfg", &cfg);
  if (r != 0 && r != -3) std::abort();
  if (cfg.colGroupNum < 1 || cfg.colGroupNum > 10 || cfg.loadDelay < 5) std::abort();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (vz::ParseLineList(text).size() > static_cast<size_t>(vz::kMaxSectionLines)) std::abort();
  return 0;
}
