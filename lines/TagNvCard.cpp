#include "lines/TagNvCard.h"

namespace vz {

void TagNvCard::FreeLine(std::unique_ptr<TagTelLine> line) {
  if (!line) return;
  // A script instance still there goes first: it refers to the call object.
  line->script.reset();
  line->call.reset();
  line.reset();
}

int32_t TagSipNoneDrive::LineName(int32_t, std::string* name) const {
  name->clear();
  return -1;
}

}  // namespace vz
