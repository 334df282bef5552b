// The base of the network built-ins: the script's socket table and the
// test for a script instance that is being ended (long waits give up then).
#pragma once
#include "engine/TagBuiltin.h"
#include "engine/TagTelBasic.h"
#include "net/SocketTable.h"

namespace vz {

class TagNetBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  TagSocketTable& Sockets() const { return TagSocketTable::Of(MainScript()); }
  // True once the line drive or the debugger asks the instance to end.
  bool Ending() const {
    TagTelBasic& m = MainScript();
    return m.runState.stop.load() || m.IsQuitOrReload();
  }
  // Waits until fd is readable, in short slices so that an ending script
  // is not held: above 0 readable, negative error or ending.
  int32_t WaitUntilReadable(int fd) const;
};

}  // namespace vz
