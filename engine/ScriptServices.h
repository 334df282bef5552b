// Getting a script's service tables (message queues, files, sockets, ...):
// the one way to reach a slot of TagTelBasic's services. Any thread may ask
// (lines reach each other's scripts through the inter-line services), so
// every look-up and first creation goes through one lock.
#pragma once
#include <functional>
#include <memory>

#include "engine/TagTelBasic.h"

namespace vz {

// The service in the script's slot, nullptr before its first use.
TagScriptService* ExistingService(TagTelBasic& main, TagServiceSlot slot);
// The service in the script's slot, made by make() on its first use; two
// first uses at once share one service.
TagScriptService& EnsureService(TagTelBasic& main, TagServiceSlot slot,
                                const std::function<std::unique_ptr<TagScriptService>()>& make);

// The service of type T in the script's slot, created on first use.
template <class T>
T& ScriptService(TagTelBasic& main, TagServiceSlot slot) {
  return static_cast<T&>(EnsureService(main, slot, [] { return std::make_unique<T>(); }));
}

}  // namespace vz
