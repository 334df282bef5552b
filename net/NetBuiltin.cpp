#include "net/NetBuiltin.h"

#include "net/SocketUtil.h"

namespace vz {

int32_t TagNetBuiltin::WaitUntilReadable(int fd) const {
  // 100 ms slices: an ending script leaves within a tenth of a second.
  for (;;) {
    int32_t ready = WaitReadable(fd, 100);
    if (ready != 0) return ready;
    if (Ending()) return -1;
  }
}

}  // namespace vz
