// The per-script tables later subsystems keep for one script instance
// (message queues, files, sockets, ...), one slot each.
#pragma once

namespace vz {

// A per-script table owned by a later subsystem. Destroyed with the script
// in the order of its slot.
class TagScriptService {
 public:
  virtual ~TagScriptService() = default;
};
enum TagServiceSlot {
  kSlotSpeech, kSlotDatabases, kSlotSockets, kSlotMessages, kSlotTextFiles, kSlotDlls, kSlotMemVoices,
  kSlotShareMem, kSlotSipCallbacks, kSlotCount,
};

}  // namespace vz
