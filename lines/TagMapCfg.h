// A small key/value file ("key = value" lines), such as the window-position
// file "FormPos.dat". The object owns its map; it is used from one thread
// (the window thread).
#pragma once
#include <map>
#include <string>

namespace vz {

class TagMapCfg {
 public:
  // Reads the file at once; a missing file leaves the map empty. Lines are
  // cleaned like VuZirRun.cfg lines; a later line with the same key wins.
  explicit TagMapCfg(std::string file);

  // The value's leading decimal integer, -1 when the key is absent.
  int GetInt(const std::string& key) const;
  void Set(const std::string& key, const std::string& value);
  // Rewrites the whole file, one "%s = %s\n" per entry in key order.
  // Returns 0, or -1 when the file cannot be created.
  int Write() const;
  int Count() const { return static_cast<int>(map_.size()); }

 private:
  std::string file_;
  std::map<std::string, std::string> map_;
};

}  // namespace vz
