// Memory of one dictionary with dense integer keys: fills 0 .. N-1 with
// integers (or, after "text", with a short text) for each N given
// (millions, default 1 2 5) and prints the resident memory it added per
// entry. A later size may reuse memory the earlier ones gave back: give one
// size per run for a clean figure.
//
//   build/bin/bench_dict_memory [text] [MILLIONS...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ScriptLimits.h"
#include "engine/TagVar.h"

namespace {

// Resident set size of this process in bytes (VmRSS of /proc/self/status).
long long ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> millions;
  bool texts = argc > 1 && std::string(argv[1]) == "text";
  for (int i = texts ? 2 : 1; i < argc; ++i) millions.push_back(std::atol(argv[i]));
  if (millions.empty()) millions = {1, 2, 5};
  vz::TagScriptLimits limits = vz::ScriptLimits();
  limits.mapEntries = int64_t{1} << 31;
  vz::SetScriptLimits(limits);
  std::printf("%10s %14s %16s\n", "entries", "added (MiB)", "bytes per entry");
  for (long m : millions) {
    long long before = ResidentBytes();
    auto entries = static_cast<int32_t>(m * 1000000);
    {
      vz::TagVar dict;
      vz::TagVar key;
      for (int32_t k = 0; k < entries; ++k) {
        key.SetInt(k);
        vz::TagVar* entry = dict.ElementForWrite(key);
        if (texts) {
          entry->SetText("short");
        } else {
          entry->SetInt(k);
        }
      }
      long long added = ResidentBytes() - before;
      std::printf("%10d %14.1f %16.1f\n", entries, added / 1048576.0, static_cast<double>(added) / entries);
      std::fflush(stdout);
    }
  }
  return 0;
}
