/*
 * Keeps a key/value text file in memory: the constructor loads it, GetInt and Set work on the map
 * alone, and a change reaches the file only when Write replaces it.
 */
#include "lines/TagMapCfg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "lines/TagRunCfg.h"

namespace vz {

namespace {
using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
}

TagMapCfg::TagMapCfg(std::string file) : file_(std::move(file)) {
  FilePtr fp(std::fopen(file_.c_str(), "r"), &std::fclose);
  if (!fp) return;
  char buf[kCfgLineBytes];
  while (std::fgets(buf, sizeof buf, fp.get())) {
    if (auto line = ParseCfgLine(buf)) map_[line->key] = line->value;
  }
}

int TagMapCfg::GetInt(const std::string& key) const {
  auto it = map_.find(key);
  if (it == map_.end()) return -1;
  long v = std::strtol(it->second.c_str(), nullptr, 10);
  // Where long has 64 bits, 3000000000 fits it but not an int, so it becomes 2147483647. Text
  // without leading digits gives 0.
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

void TagMapCfg::Set(const std::string& key, const std::string& value) { map_[key] = value; }

int TagMapCfg::Write() const {
  FilePtr fp(std::fopen(file_.c_str(), "w"), &std::fclose);
  if (!fp) return -1;
  for (const auto& [key, value] : map_) std::fprintf(fp.get(), "%s = %s\n", key.c_str(), value.c_str());
  return 0;
}

}  // namespace vz
