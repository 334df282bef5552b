#include "engine/TagProgramCache.h"

#include "engine/TagMemNvs.h"
#include "engine/TagProgram.h"

namespace vz {

TagProgramCache& TagProgramCache::Shared() {
  static TagProgramCache cache;
  return cache;
}

std::shared_ptr<TagProgram> TagProgramCache::Get(const std::string& file, int32_t lineType,
                                                 const std::function<Compiled()>& compile) {
  // Taken before the compile: texts cleared while it runs make its program stale.
  uint64_t generation = TagMemNvs::Cache().Generation();
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard g(lock_);
    auto& slot = entries_[{file, lineType}];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  std::unique_lock hold(entry->compiling);
  if (entry->generation == generation) {
    if (std::shared_ptr<TagProgram> kept = entry->program.lock()) return kept;
    if (entry->unshareable) {
      hold.unlock();
      return compile().program;
    }
  }
  Compiled compiled = compile();
  entry->generation = generation;
  entry->program = compiled.shareable ? compiled.program : nullptr;
  entry->unshareable = !compiled.shareable;
  return compiled.program;
}

}  // namespace vz
