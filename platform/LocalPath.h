// File names as scripts and configuration files write them.
#pragma once
#include <string>
#include <string_view>

namespace vz {

// The name as a path on this system: '\' is read as '/', so names written
// for the Windows original keep working.
std::string LocalPath(std::string_view name);

}  // namespace vz
