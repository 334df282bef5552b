// Reads the files text-to-fax conversion takes in: the text, the fonts and
// the code table.
#pragma once
#include <cstddef>
#include <limits>
#include <string>

namespace vz::fax {

// The whole file into bytes; false when it cannot be opened or read (a
// folder, say) or is longer than limit bytes.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit = std::numeric_limits<size_t>::max());

}  // namespace vz::fax
