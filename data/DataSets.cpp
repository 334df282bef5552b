/*
 * Turns DbOpen's type number into a data set, either connected on the spot or backed by the shared
 * connection pool. Both ways end in MakeDirectDataSet, because the pool is given that function to
 * make its own connections. The client libraries are loaded and let go by walking one table of
 * back-ends; DBF files have no entry there, since TagDbfData is built without a TagBackend.
 */
#include "data/DataSets.h"

#include "data/Backends.h"
#include "data/ClientLibrary.h"
#include "data/DbPool.h"
#include "data/TagDbfData.h"
#include "engine/ScriptServices.h"
#include "lines/TagRunCfg.h"

namespace vz {

namespace {

const TagBackend* BackendOf(int32_t type) {
  switch (type) {
    case kDbSybase: return &kSybBackend;
    case kDbAdo: return &kAdoBackend;
    case kDbMySql: return &kMySqlBackend;
    case kDbQdz: return &kQdzBackend;
    default: return nullptr;
  }
}

constexpr const TagBackend* kClientBackends[] = {&kMySqlBackend, &kAdoBackend, &kQdzBackend, &kSybBackend};

}  // namespace

std::unique_ptr<TagDataSet> MakeDirectDataSet(int32_t type, const std::string texts[4]) {
  if (type == kDbDbf) return std::make_unique<TagDbfData>(texts[0]);
  const TagBackend* backend = BackendOf(type);
  return backend ? backend->make(texts) : nullptr;
}

TagDbConnectionsCtrl& TagDbConnectionsCtrl::Instance() {
  // The maker has to be the direct one: with MakeDataSet here, a pooled connection would itself be
  // made through the pool.
  static TagDbConnectionsCtrl ctrl(MakeDirectDataSet);
  return ctrl;
}

std::unique_ptr<TagDataSet> MakeDataSet(int32_t type, const std::string texts[4]) {
  if (type != kDbDbf && DbMaxConn() >= 1) {
    return std::make_unique<TagLocalData>(TagDbConnectionsCtrl::Instance(), type, texts);
  }
  return MakeDirectDataSet(type, texts);
}

std::string DbErrInfoOf(TagTelBasic& main) {
  auto* table = static_cast<TagDbTable*>(ExistingService(main, kSlotDatabases));
  return table ? table->dbErrInfo : std::string();
}

void LoadDbClientLibraries() {
  for (const TagBackend* b : kClientBackends) b->loadClient();
}

void UnloadDbClientLibraries() {
  for (const TagBackend* b : kClientBackends) b->unloadClient();
}

}  // namespace vz
