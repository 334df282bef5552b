// libFuzzer target: the soft card's configuration reader on arbitrary text
// (the first byte splits it into ShConfig.ini and ShIndex.ini) must refuse
// it or give a channel table inside the card's limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lines/softcard/SoftCardConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = std::min<size_t>(data[0], text.size());
  vz::softcard::CardConfig cfg;
  std::string error = vz::softcard::ParseCardSettings(text.substr(0, split), &cfg);
  if (error.empty()) error = vz::softcard::ParseCardIndex(text.substr(split), &cfg);
  if (error.empty()) error = vz::softcard::FinishCardConfig(&cfg);
  if (!error.empty()) return 0;
  if (cfg.channels < 0 || cfg.channels > vz::softcard::kMaxChannels) std::abort();
  if (cfg.kinds.size() != static_cast<size_t>(cfg.channels)) std::abort();
  for (int kind : cfg.kinds) {
    if (kind < 0 || kind > 255) std::abort();
  }
  return 0;
}
