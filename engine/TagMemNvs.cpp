#include "engine/TagMemNvs.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "engine/TStdOut.h"

namespace vz {

void ScrambleBytes(std::string& data, const uint8_t material[4]) {
  uint8_t key = static_cast<uint8_t>(material[0] * 7 + material[1] * 13 + material[2] * 31 + material[3] * 61 + 0x5A);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ static_cast<uint8_t>(key + i * 29));
  }
}

uint32_t FileStamp(const std::string& path) {
  struct stat st;
  if (::stat(LocalPath(path).c_str(), &st) != 0) return 0;
  std::tm t;
  localtime_r(&st.st_mtime, &t);
  uint32_t date = ((t.tm_year + 1900 - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  return (date << 16) | time;
}

TagMemNvs& TagMemNvs::Cache() {
  static TagMemNvs cache;
  return cache;
}

std::optional<std::string> TagMemNvs::GetText(const std::string& name, bool decode, bool checkStamp, bool* scrambled) {
  if (name.empty()) return std::nullopt;
  uint32_t stamp = 1;
  if (checkStamp) {
    stamp = FileStamp(name);
    if (stamp == 0) return std::nullopt;
  }
  std::lock_guard g(lock_);
  auto it = files_.find(name);
  if (it != files_.end()) {
    if (!checkStamp || it->second.stamp == stamp) {
      if (scrambled) *scrambled = it->second.scrambled;
      return it->second.text;
    }
    files_.erase(it);
  }
  std::ifstream in(LocalPath(name), std::ios::binary);
  if (!in) return std::nullopt;
  FileBuffNode node;
  node.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (node.text.empty()) return std::nullopt;
  node.stamp = stamp;
  if (decode && static_cast<uint8_t>(node.text[0]) == kScrambledMark && node.text.size() >= 5) {
    uint8_t material[4];
    for (int i = 0; i < 4; ++i) material[i] = static_cast<uint8_t>(node.text[1 + i]);
    node.text.erase(0, 5);
    ScrambleBytes(node.text, material);
    node.scrambled = true;
  }
  if (scrambled) *scrambled = node.scrambled;
  return files_.emplace(name, std::move(node)).first->second.text;
}

void TagMemNvs::Clear() {
  std::lock_guard g(lock_);
  files_.clear();
}

}  // namespace vz
