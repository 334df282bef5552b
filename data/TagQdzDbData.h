// The maker's database API back-end: QdzDbApi (our libQdzDbApi.so over
// PostgreSQL), loaded by name at run time. DbOpen's host may carry a port
// ("host:5432"); without one the API's port 2013 is used.
#pragma once
#include <memory>
#include <string>

#include "QdzDbApi.h"
#include "data/ClientLibrary.h"
#include "data/DbLog.h"
#include "data/TagDataSet.h"

namespace vz {

struct TagQdzDbApi {
  static std::shared_ptr<const TagQdzDbApi> Load();
  static TagClientHolder<TagQdzDbApi>& Holder();
  ~TagQdzDbApi();

  std::shared_ptr<TagClientLibrary> lib;
  decltype(&::QdzDbInit) init;
  decltype(&::QdzDbFree) free;
  decltype(&::QdzDbOpen) open;
  decltype(&::QdzDbClose) close;
  decltype(&::QdzDbExec) exec;
  decltype(&::QdzDbRows) rows;
  decltype(&::QdzDbCols) cols;
  decltype(&::QdzDbGetColInfoByIndex) colInfoByIndex;
  decltype(&::QdzDbGetColInfoByName) colInfoByName;
  decltype(&::QdzDbNext) next;
  decltype(&::QdzDbGotoRec) gotoRec;
  decltype(&::QdzDbGetValByName) valByName;
  decltype(&::QdzDbGetValByIndex) valByIndex;
  bool initialised = false;
};

class TagQdzDbData final : public TagDataSet {
 public:
  TagQdzDbData(const std::string& hostAndPort, const std::string& user, const std::string& password,
               const std::string& logName);
  ~TagQdzDbData() override;

  int32_t ExecSqlToLocal(const std::string& sql, TagLocalData& target) override;
  int32_t ExecSql(const std::string& sql) override;
  int32_t GetRows() override;
  int32_t GetCols() override;
  int32_t GetColName(int32_t col, std::string& name) override;
  int32_t GetColIndex(const std::string& name) override;
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override;
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override;
  void Disconnect() override;

 private:
  int32_t Connect();
  // The API's result; retCode gets the statement's return code.
  int32_t RunOnce(const std::string& sql, int* retCode);
  std::vector<int32_t> ColumnWidths() override;

  std::shared_ptr<const TagQdzDbApi> api_;
  std::unique_ptr<TagDbLog> log_;
  QdzDbHandle handle_ = 0;
  std::string host_, user_, password_;
  unsigned port_ = QDZDB_DEFAULT_PORT;
  int lastRetCode_ = 0;
};

}  // namespace vz
