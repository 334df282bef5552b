// The database back-ends as DbOpen sees them, without their client
// headers (which clash with each other).
#pragma once
#include <memory>
#include <string>

#include "data/TagDataSet.h"

namespace vz {

struct TagBackend {
  // A data set connected from DbOpen's four texts; check its status.
  std::unique_ptr<TagDataSet> (*make)(const std::string texts[4]);
  // The client library: loaded when the line drive starts, let go at its end.
  void (*loadClient)();
  void (*unloadClient)();
};

extern const TagBackend kSybBackend;    // type 1
extern const TagBackend kAdoBackend;    // type 4
extern const TagBackend kMySqlBackend;  // type 5
extern const TagBackend kQdzBackend;    // type 7

}  // namespace vz
