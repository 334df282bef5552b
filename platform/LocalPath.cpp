/*
 * Replaces each backslash in a copy; nothing else changes.
 */
#include "platform/LocalPath.h"

namespace vz {

std::string LocalPath(std::string_view name) {
  std::string p(name);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

}  // namespace vz
