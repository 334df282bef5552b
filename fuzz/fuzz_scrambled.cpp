// libFuzzer target: the script cache's reader of scrambled script files.
// Any file either reads back as itself or, starting with the scrambled
// mark and four bytes of key material, unscrambles to a text that the
// scrambler turns back into the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/TagMemNvs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    char dir[] = "/tmp/vzfuzzXXXXXX";
    return mkdtemp(dir) && chdir(dir) == 0;
  }();
  if (!ready) std::abort();
  std::string file(reinterpret_cast<const char*>(data), size);
  if (std::FILE* f = std::fopen("s.nvs", "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  vz::TagMemNvs::Cache().Clear();
  bool scrambled = false;
  std::optional<std::string> text = vz::TagMemNvs::Cache().GetText("s.nvs", true, false, &scrambled);
  if (size == 0) {
    if (text) std::abort();
    return 0;
  }
  if (!text) std::abort();
  if (!scrambled) {
    if (*text != file) std::abort();
    return 0;
  }
  if (size < 5 || data[0] != vz::kScrambledMark || text->size() != size - 5) std::abort();
  std::string again = *text;
  vz::ScrambleBytes(again, data + 1);
  if (again != file.substr(5)) std::abort();
  return 0;
}
