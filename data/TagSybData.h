// The SQL Server back-end on FreeTDS DB-Library (libsybdb.so.5), loaded at
// run time. DbOpen's server name is a FreeTDS server name or "host:port".
// Results are kept whole: every row as one record of fixed-width texts.
#pragma once
#include <sybdb.h>

#include <memory>
#include <string>
#include <vector>

#include "data/ClientLibrary.h"
#include "data/DbLog.h"
#include "data/TagDataSet.h"

namespace vz {

struct TagSybApi {
  static std::shared_ptr<const TagSybApi> Load();
  static TagClientHolder<TagSybApi>& Holder();

  std::shared_ptr<TagClientLibrary> lib;
  decltype(&::dbinit) init;
  decltype(&::dblogin) login;
  decltype(&::dbloginfree) loginFree;
  decltype(&::dbsetlname) setLoginName;
  decltype(&::dbsetlogintime) setLoginTime;
  decltype(&::dbsetlversion) setLoginVersion;
  decltype(&::tdsdbopen) open;
  decltype(&::dbclose) close;
  decltype(&::dbcmd) cmd;
  decltype(&::dbsqlsend) sqlSend;
  decltype(&::dbsqlok) sqlOk;
  decltype(&::dbresults) results;
  decltype(&::dbhasretstat) hasRetStat;
  decltype(&::dbretstatus) retStatus;
  decltype(&::dbnumcols) numCols;
  decltype(&::dbcolname) colName;
  decltype(&::dbcoltype) colType;
  decltype(&::dbcollen) colLen;
  decltype(&::dbbind) bind;
  decltype(&::dbnextrow) nextRow;
  decltype(&::dbcanquery) canQuery;
  decltype(&::dbdead) dead;
  decltype(&::dberrhandle) errHandle;
  decltype(&::dbmsghandle) msgHandle;
};

// One connection with its last result.
class TagSyb {
 public:
  TagSyb(const std::string& server, const std::string& user, const std::string& password,
         const std::string& application);
  ~TagSyb();
  TagSyb(const TagSyb&) = delete;
  TagSyb& operator=(const TagSyb&) = delete;

  // 0 connected, -1 no connection, -2 the library is missing.
  int32_t status() const { return status_; }
  // Rows of the last result set; -1 sending failed, -2 reading results failed.
  int32_t Exec(const std::string& sql, int32_t debugLevel);

  struct Column {
    std::string name;
    int type = 0;
    int32_t width = 0;   // in the row text
    int32_t offset = 0;
  };
  const std::vector<Column>& columns() const { return columns_; }
  int32_t rows() const { return static_cast<int32_t>(records_.size()); }
  // The trimmed text of a field; false when the row or column is out of range.
  bool Field(int32_t col, int32_t row, std::string& out) const;

 private:
  bool Open();
  // Reopens a dead connection and replays the remembered USE statement.
  bool Renew();
  int32_t Send(const std::string& sql);
  int32_t ReadResults();
  static int32_t Width(int type, int32_t length);

  std::shared_ptr<const TagSybApi> api_;
  std::shared_ptr<TagDbLog> log_;  // one log for the process
  LOGINREC* login_ = nullptr;
  DBPROCESS* proc_ = nullptr;
  std::string server_, useSql_;
  int32_t status_ = 0;
  std::vector<Column> columns_;
  std::vector<std::string> records_;
  int32_t recordLength_ = 0;
  bool hasReturnStatus_ = false;
  int32_t returnStatus_ = 0;
};

class TagSybData final : public TagDataSet {
 public:
  TagSybData(const std::string& server, const std::string& user, const std::string& password,
             const std::string& application);

  int32_t ExecSqlToLocal(const std::string& sql, TagLocalData& target) override;
  int32_t ExecSql(const std::string& sql) override;
  int32_t GetRows() override { return syb_ ? syb_->rows() : 0; }
  int32_t GetCols() override { return syb_ ? static_cast<int32_t>(syb_->columns().size()) : 0; }
  int32_t GetColName(int32_t col, std::string& name) override;
  int32_t GetColIndex(const std::string& name) override;
  // 1 found, 0 not found.
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override;
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override;
  void Disconnect() override { syb_.reset(); }

 private:
  std::vector<int32_t> ColumnWidths() override;
  std::unique_ptr<TagSyb> syb_;
};

}  // namespace vz
