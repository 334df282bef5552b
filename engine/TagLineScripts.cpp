/*
 * Maps line numbers to borrowed script pointers; Attach and Detach lock exclusively, while With
 * holds a shared lock.
 */
#include "engine/TagLineScripts.h"

#include <mutex>

namespace vz {

TagLineScripts& TagLineScripts::Registry() {
  static TagLineScripts registry;
  return registry;
}

void TagLineScripts::Attach(int line, TagTelBasic* script) {
  std::unique_lock g(lock_);
  scripts_[line] = script;
}

void TagLineScripts::Detach(int line) {
  std::unique_lock g(lock_);
  scripts_.erase(line);
}

bool TagLineScripts::With(int line, const std::function<void(TagTelBasic&)>& f) {
  std::shared_lock g(lock_);
  auto it = scripts_.find(line);
  if (it == scripts_.end() || !it->second) return false;
  // The lock is still held, so f must not call Attach or Detach, which would deadlock.
  f(*it->second);
  return true;
}

}  // namespace vz
