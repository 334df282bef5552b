#include "engine/ScriptServices.h"

#include <mutex>

namespace vz {

namespace {
// One lock for the slots of every script: it is held only to look a slot up
// or fill it, never while a service works.
std::mutex& SlotsLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

TagScriptService* ExistingService(TagTelBasic& main, TagServiceSlot slot) {
  std::lock_guard g(SlotsLock());
  return main.Service(slot);
}

TagScriptService& EnsureService(TagTelBasic& main, TagServiceSlot slot,
                                const std::function<std::unique_ptr<TagScriptService>()>& make) {
  std::lock_guard g(SlotsLock());
  if (!main.Service(slot)) main.SetService(slot, make());
  return *main.Service(slot);
}

}  // namespace vz
