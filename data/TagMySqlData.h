// The MySQL back-end on MariaDB Connector/C (libmariadb.so.3), loaded at
// run time. Host may carry a port ("host:3307"); without one the client's
// default port is used.
#pragma once
#include <mysql.h>

#include <memory>
#include <string>

#include "data/ClientLibrary.h"
#include "data/DbLog.h"
#include "data/TagDataSet.h"

namespace vz {

// The client functions this back-end calls.
struct TagMySqlApi {
  static std::shared_ptr<const TagMySqlApi> Load();
  static TagClientHolder<TagMySqlApi>& Holder();

  std::shared_ptr<TagClientLibrary> lib;
  decltype(&::mysql_init) init;
  decltype(&::mysql_options) options;
  decltype(&::mysql_real_connect) realConnect;
  decltype(&::mysql_query) query;
  decltype(&::mysql_store_result) storeResult;
  decltype(&::mysql_free_result) freeResult;
  decltype(&::mysql_error) error;
  decltype(&::mysql_errno) errNo;
  decltype(&::mysql_num_rows) numRows;
  decltype(&::mysql_num_fields) numFields;
  decltype(&::mysql_field_seek) fieldSeek;
  decltype(&::mysql_fetch_field) fetchField;
  decltype(&::mysql_data_seek) dataSeek;
  decltype(&::mysql_fetch_row) fetchRow;
  decltype(&::mysql_fetch_lengths) fetchLengths;
  decltype(&::mysql_close) close;
};

class TagMySqlData final : public TagDataSet {
 public:
  TagMySqlData(const std::string& host, const std::string& user, const std::string& password,
               const std::string& logName);
  ~TagMySqlData() override;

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
  // 0 connected; -1 (status too) when the server refused or did not answer.
  int32_t Connect(const std::string& database);
  void FreeResult();
  int32_t RunQuery(const std::string& sql);
  void RememberSession(const std::string& sql);
  bool ConnectionLost() const;
  // Reconnects to the remembered database and restores the SET statement.
  void Reconnect();
  std::vector<int32_t> ColumnWidths() override;

  std::shared_ptr<const TagMySqlApi> api_;
  std::unique_ptr<TagDbLog> log_;
  MYSQL* conn_ = nullptr;
  MYSQL_RES* result_ = nullptr;
  std::string host_, user_, password_;
  unsigned port_ = 0;
  std::string useSql_, setSql_;
};

}  // namespace vz
