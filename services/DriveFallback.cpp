// What the system information reads from the line drive when the program
// links no line drive (the single-line runner, the service tests): no drive
// exists, so there is nothing to count. These definitions are weak: the
// line drive's own definitions replace them wherever it is linked.
#include "lines/TagTelDrive.h"

namespace vz {

__attribute__((weak)) TagTelDrive* TagTelDrive::Instance() { return nullptr; }
__attribute__((weak)) bool TagTelDrive::TalkInfo(int32_t, int32_t*, int64_t*) { return false; }
__attribute__((weak)) int32_t TagTelDrive::Blocked(int32_t) { return -1; }
__attribute__((weak)) int32_t TagTelDrive::ConnectedCounts(TagLineGroups*) { return 0; }

}  // namespace vz
