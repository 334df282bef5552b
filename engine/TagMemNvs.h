// The script file cache: every script file is read through it.
//
// One process-wide instance shared by all load threads (and run threads for
// child scripts), guarded by its lock. Cleared by the line drive when it
// loads or reloads all lines.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vz {

// Scrambled script files start with the byte 1 and four bytes of key
// material; the rest is the script with every byte XORed with a stream
// derived from a one-byte key. Applying it twice gives the bytes back.
constexpr uint8_t kScrambledMark = 1;
void ScrambleBytes(std::string& data, const uint8_t material[4]);

// What tells two versions of a file apart: its last-write time to the
// nanosecond and its size. A file rewritten within the same second (or even
// the same clock tick, when its size changes) is a new version.
struct TagFileVersion {
  int64_t modifiedNs = 0;
  int64_t size = 0;
  bool operator==(const TagFileVersion&) const = default;
};
// The file's version; nothing when it is missing.
std::optional<TagFileVersion> FileVersion(const std::string& path);

class TagMemNvs {
 public:
  static TagMemNvs& Cache();

  // The text of a script file, or nothing when the name is empty or the
  // file is missing, empty or unreadable. With checkStamp, a cached copy is
  // used only while the file's version (modification time and size) is
  // unchanged. With decode, a scrambled file is unscrambled and *scrambled
  // set.
  std::optional<std::string> GetText(const std::string& name, bool decode, bool checkStamp, bool* scrambled);
  void Clear();
  // Counts the clears: what was built from the texts of one generation
  // (compiled programs) is stale once it has changed.
  uint64_t Generation() const { return generation_.load(); }

 private:
  struct FileBuffNode {
    std::string text;
    std::optional<TagFileVersion> version;  // none when not checked
    bool scrambled = false;
  };
  std::mutex lock_;
  std::map<std::string, FileBuffNode> files_;
  std::atomic<uint64_t> generation_{0};
};

}  // namespace vz
