// The ADO back-end on unixODBC (libodbc.so.2, loaded at run time): the ADO
// connection string becomes an ODBC connection string, SELECT statements
// give rows, data-changing statements the rows affected, anything else is
// a stored procedure call. Every ADO data set logs to "log/sqlapp.log".
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/ClientLibrary.h"
#include "data/DbLog.h"
#include "data/TagDataSet.h"

namespace vz {

struct TagOdbcApi {
  static std::shared_ptr<const TagOdbcApi> Load();
  static TagClientHolder<TagOdbcApi>& Holder();

  std::shared_ptr<TagClientLibrary> lib;
  decltype(&::SQLAllocHandle) allocHandle;
  decltype(&::SQLFreeHandle) freeHandle;
  decltype(&::SQLSetEnvAttr) setEnvAttr;
  decltype(&::SQLSetConnectAttr) setConnectAttr;
  decltype(&::SQLDriverConnect) driverConnect;
  decltype(&::SQLDisconnect) disconnect;
  decltype(&::SQLExecDirect) execDirect;
  decltype(&::SQLPrepare) prepare;
  decltype(&::SQLBindParameter) bindParameter;
  decltype(&::SQLExecute) execute;
  decltype(&::SQLNumResultCols) numResultCols;
  decltype(&::SQLDescribeCol) describeCol;
  decltype(&::SQLFetch) fetch;
  decltype(&::SQLGetData) getData;
  decltype(&::SQLRowCount) rowCount;
  decltype(&::SQLMoreResults) moreResults;
  decltype(&::SQLGetDiagRec) getDiagRec;
};

// The ODBC connection string for an ADO one: "Provider=MSDASQL" goes (ODBC
// is the provider), the SQL Server providers become "Driver=FreeTDS", and
// the ADO key names become ODBC ones ("Data Source" → "Server", "Initial
// Catalog" → "Database", "User ID" → "UID", "Password" → "PWD"); anything
// else passes unchanged.
std::string AdoToOdbcConnection(const std::string& ado);

// A stored procedure statement: "[exec] name p1, p2, ..." split at commas
// outside single quotes; a quoted parameter loses its quotes.
struct TagProcedureCall {
  std::string name;
  std::vector<std::string> params;
};
TagProcedureCall SplitProcedureCall(const std::string& statement);

class TagAdoData final : public TagDataSet {
 public:
  explicit TagAdoData(const std::string& connection);
  ~TagAdoData() override;

  int32_t ExecSqlToLocal(const std::string& sql, TagLocalData& target) override;
  int32_t ExecSql(const std::string& sql) override;
  int32_t GetRows() override { return static_cast<int32_t>(rows_.size()); }
  int32_t GetCols() override { return static_cast<int32_t>(columns_.size()); }
  int32_t GetColName(int32_t col, std::string& name) override;
  int32_t GetColIndex(const std::string& name) override;
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override;
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override;
  void Disconnect() override;

 private:
  struct Column {
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
  };
  using Row = std::vector<std::optional<std::string>>;

  // 0 connected; -1 the data source refused.
  int32_t Connect();
  // One attempt: 0 or rows affected; -3 with errorText set.
  int32_t RunOnce(const std::string& sql);
  void LogFailure(const std::string& sql);
  int32_t RunProcedure(const std::string& sql, SQLHSTMT stmt);
  // Reads the columns and every row of the statement's last result.
  void ReadResult(SQLHSTMT stmt);
  std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) const;
  std::vector<int32_t> ColumnWidths() override;

  std::shared_ptr<const TagOdbcApi> api_;
  std::shared_ptr<TagDbLog> log_;
  std::string odbcConnection_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
};

}  // namespace vz
