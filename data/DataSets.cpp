#include "data/DataSets.h"

#include "data/DbPool.h"
#include "data/DbText.h"
#include "data/TagAdoData.h"
#include "data/TagDbfData.h"
#include "data/TagMySqlData.h"
#include "data/TagQdzDbData.h"
#include "lines/TagRunCfg.h"

namespace vz {

std::unique_ptr<TagDataSet> MakeDirectDataSet(int32_t type, const std::string texts[4]) {
  switch (type) {
    case kDbDbf:
      return std::make_unique<TagDbfData>(texts[0]);
    case kDbAdo:
      return std::make_unique<TagAdoData>(texts[0]);
    case kDbMySql:
      return std::make_unique<TagMySqlData>(texts[0], texts[1], texts[2], texts[3]);
    case kDbQdz:
      return std::make_unique<TagQdzDbData>(texts[0], texts[1], texts[2], texts[3]);
    default:
      return nullptr;
  }
}

TagDbConnectionsCtrl& TagDbConnectionsCtrl::Instance() {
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
  auto* table = static_cast<TagDbTable*>(main.Service(kSlotDatabases));
  return table ? table->dbErrInfo : std::string();
}

void LoadDbClientLibraries() {
  TagMySqlApi::Holder().Load();
  TagOdbcApi::Holder().Load();
  TagQdzDbApi::Holder().Load();
}

void UnloadDbClientLibraries() {
  TagMySqlApi::Holder().Unload();
  TagOdbcApi::Holder().Unload();
  TagQdzDbApi::Holder().Unload();
}

}  // namespace vz
