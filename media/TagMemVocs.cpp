/*
 * Maps a path to the shared bytes of a whole voice file. Load reads the disk without holding the
 * lock and takes it only to insert, so a slow read does not hold up lookups. Find hands out shared
 * ownership, so bytes dropped by Unload live on until their last holder lets go.
 */
#include "media/TagMemVocs.h"

#include "engine/Host.h"
#include "media/VocFile.h"

namespace vz {

int TagMemVocs::Load(const std::string& path) {
  // Saves a read when the path is already held; the emplace below decides for good.
  if (Find(path)) return -2;
  auto file = ReadWholeFile(path);
  if (!file) {
    WriteLog(" LoadVocFile() error : " + path);
    return -2;
  }
  if (file->empty()) return -2;
  auto voice = std::make_shared<MemStruct>();
  voice->bytes = std::move(*file);
  int size = static_cast<int>(voice->bytes.size());
  std::lock_guard guard(lock_);
  // Another line may have loaded the same path while the file was read.
  return voices_.emplace(path, std::move(voice)).second ? size : -2;
}

void TagMemVocs::Unload(const std::string& path) {
  std::lock_guard guard(lock_);
  if (path.starts_with('*')) {
    voices_.clear();
  } else {
    voices_.erase(path);
  }
}

std::shared_ptr<const MemStruct> TagMemVocs::Find(const std::string& path) const {
  std::lock_guard guard(lock_);
  auto it = voices_.find(path);
  return it == voices_.end() ? nullptr : it->second;
}

size_t TagMemVocs::Count() const {
  std::lock_guard guard(lock_);
  return voices_.size();
}

TagMemVocs& ProcessMemVocs() {
  static TagMemVocs store;
  return store;
}

std::shared_ptr<const MemStruct> FindMemVoc(const TagMemVocs* lineStore, const std::string& path) {
  if (lineStore) {
    if (auto voice = lineStore->Find(path)) return voice;
  }
  return ProcessMemVocs().Find(path);
}

}  // namespace vz
