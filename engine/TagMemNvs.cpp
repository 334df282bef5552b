#include "engine/TagMemNvs.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "engine/TStdOut.h"

namespace vz {

void ScrambleBytes(std::string& data, const uint8_t material[4]) {
  // The sum is cut to its low byte, as is each stream value: material 1,1,1,1 gives 112 + 0x5A =
  // 0xCA, then 0xE7, then 0x04 after wrapping.
  uint8_t key = static_cast<uint8_t>(material[0] * 7 + material[1] * 13 + material[2] * 31 + material[3] * 61 + 0x5A);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>(static_cast<uint8_t>(data[i]) ^ static_cast<uint8_t>(key + i * 29));
  }
}

std::optional<TagFileVersion> FileVersion(const std::string& path) {
  struct stat st;
  if (::stat(LocalPath(path).c_str(), &st) != 0) return std::nullopt;
  return TagFileVersion{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<int64_t>(st.st_size)};
}

TagMemNvs& TagMemNvs::Cache() {
  static TagMemNvs cache;
  return cache;
}

std::optional<std::string> TagMemNvs::GetText(const std::string& name, bool decode, bool checkStamp, bool* scrambled) {
  if (name.empty()) return std::nullopt;
  std::optional<TagFileVersion> version;
  if (checkStamp) {
    // Taken before the text is read: if the file is rewritten in between, the older version is
    // stored and the next checked call reads again.
    version = FileVersion(name);
    if (!version) return std::nullopt;
  }
  std::lock_guard g(lock_);
  auto it = files_.find(name);
  if (it != files_.end()) {
    // An entry stored without a check has no version, which never equals a real one, so the first
    // checked call reads it afresh.
    if (!checkStamp || it->second.version == version) {
      if (scrambled) *scrambled = it->second.scrambled;
      return it->second.text;
    }
    files_.erase(it);
  }
  std::ifstream in(LocalPath(name), std::ios::binary);
  if (!in) return std::nullopt;
  FileBuffNode node;
  // A folder opens as a file but fails on the first read, which the
  // library reports by throwing: it is a file that cannot be read.
  try {
    node.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
  if (node.text.empty()) return std::nullopt;
  node.version = version;
  // Five bytes are the mark and the key material; a shorter file is kept as it stands, mark
  // included.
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
  generation_.fetch_add(1);
}

}  // namespace vz
