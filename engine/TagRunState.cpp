/*
 * Creates and destroys the run state with its owned members complete.
 */
#include "engine/TagRunState.h"

#include "engine/TStdOut.h"
#include "engine/TagSysTimers.h"

namespace vz {

TagRunState::TagRunState() = default;
TagRunState::~TagRunState() = default;

}  // namespace vz
