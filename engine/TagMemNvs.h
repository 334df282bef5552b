// The script file cache: every script file is read through it.
//
// One process-wide instance shared by all load threads (and run threads for
// child scripts), guarded by its lock. Cleared by the line drive when it
// loads or reloads all lines.
#pragma once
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

class TagMemNvs {
 public:
  static TagMemNvs& Cache();

  // The text of a script file, or nothing when the name is empty or the
  // file is missing, empty or unreadable. With checkStamp, a cached copy is
  // used only while the file's modification stamp is unchanged. With
  // decode, a scrambled file is unscrambled and *scrambled set.
  std::optional<std::string> GetText(const std::string& name, bool decode, bool checkStamp, bool* scrambled);
  void Clear();

 private:
  struct FileBuffNode {
    std::string text;
    uint32_t stamp = 1;  // DOS date (high 16 bits) and time; 1 when not checked
    bool scrambled = false;
  };
  std::mutex lock_;
  std::map<std::string, FileBuffNode> files_;
};

// The file's last-write time as a DOS date and time; 0 when it is missing.
uint32_t FileStamp(const std::string& path);

}  // namespace vz
