#include "engine/TagRef.h"

#include "engine/TagVar.h"

namespace vz {

thread_local constinit TagExec tExec;

TagRef TagRef::Slot(int32_t slot) {
  TagRef r;
  r.off_ = static_cast<intptr_t>(slot) * static_cast<intptr_t>(sizeof(TagVar));
  return r;
}

}  // namespace vz
