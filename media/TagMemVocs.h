// Memory voices: whole voice files kept in memory under their resolved path.
// There is one process-wide store and one per script instance (owned by it).
// Every lookup, insertion and removal takes the store's lock, so lines may
// load, unload and play memory voices at once; a voice found stays valid for
// its holder even when another line unloads it.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vz {

struct MemStruct {
  std::vector<uint8_t> bytes;  // the whole file, header included
  int tag = 0;
};

class TagMemVocs {
 public:
  // Loads the whole file. Returns its byte count; -2 when it is already
  // loaded here, cannot be opened (logged) or is empty.
  int Load(const std::string& path);
  // Removes one voice; a name beginning with "*" empties the store.
  void Unload(const std::string& path);
  // The voice loaded under the path, or null.
  std::shared_ptr<const MemStruct> Find(const std::string& path) const;
  size_t Count() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<const MemStruct>> voices_;  // guarded by lock_
};

// The store shared by all lines.
TagMemVocs& ProcessMemVocs();

// Looks in the line's store first (when there is one), then in the process-wide store.
std::shared_ptr<const MemStruct> FindMemVoc(const TagMemVocs* lineStore, const std::string& path);

}  // namespace vz
