// Making data sets by DbOpen's type number, and the start-up wiring of the
// data subsystem.
#pragma once
#include <memory>
#include <string>

#include "data/TagDataSet.h"

namespace vz {

class TagTelBasic;

// A data set connected directly (no pool) from DbOpen's four texts;
// nullptr for a type without a back-end. Check its status.
std::unique_ptr<TagDataSet> MakeDirectDataSet(int32_t type, const std::string texts[4]);
// As DbOpen makes it: DBF files directly, other types through the pool
// when DB_MAX_CONN is 1 or more, else directly.
std::unique_ptr<TagDataSet> MakeDataSet(int32_t type, const std::string texts[4]);

// The DbErrInfo text of a main script (empty before its first DbExec).
std::string DbErrInfoOf(TagTelBasic& main);

// DbOpen ... DbExecMap, and the line drive's loading of the client libraries.
void RegisterDataBuiltins();

}  // namespace vz
