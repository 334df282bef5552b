/*
 * Runs SQL over one MySQL connection and keeps the complete result in client memory, so that
 * values can be fetched in any order. The constructor takes the shared function table and
 * connects. ExecSql notes session statements, runs the text, and after a lost connection
 * reconnects and runs it once more. The result getters read result_, which lasts until the next
 * statement or Disconnect. A failed connect leaves status negative, and ExecSql then returns that
 * code without trying the server.
 */
#include "data/TagMySqlData.h"

#include <strings.h>

#include <errmsg.h>

#include <algorithm>

#include "data/Backends.h"
#include "data/DbPool.h"
#include "data/DbText.h"
#include "engine/Host.h"
#include "platform/CodePage.h"

namespace vz {

namespace {

// A server that accepts the connection but never answers must not hold the
// line for ever: the client gives up connecting (the greeting included)
// after this long.
constexpr unsigned kConnectTimeoutSeconds = 10;

// The connection character set that matches the scripts' code page, or
// nullptr to keep the client's default.
const char* CharsetOfCodePage() {
  std::string cp = SystemCodePage();
  // Upper case first, so the spelling in the environment does not matter: "gb2312" matches GB2312
  // and selects gbk.
  std::transform(cp.begin(), cp.end(), cp.begin(), [](unsigned char c) { return std::toupper(c); });
  if (cp == "UTF-8" || cp == "UTF8") return "utf8mb4";
  if (cp == "GBK" || cp == "GB2312" || cp == "CP936" || cp == "936" || cp == "EUC-CN") return "gbk";
  if (cp == "BIG5" || cp == "CP950" || cp == "950") return "big5";
  return nullptr;
}

}  // namespace

TagClientHolder<TagMySqlApi>& TagMySqlApi::Holder() {
  // Created on first use and shared by all data sets of this back-end in the process.
  static TagClientHolder<TagMySqlApi> holder;
  return holder;
}

std::shared_ptr<const TagMySqlApi> TagMySqlApi::Load() {
  auto api = std::make_shared<TagMySqlApi>();
  // The table holds its library, and each data set holds the table through api_, so the function
  // pointers keep their library object for as long as a data set uses them.
  api->lib = TagClientLibrary::Open("libmariadb.so.3");
  if (!api->lib) return nullptr;
  const TagClientLibrary& l = *api->lib;
  if (!l.Resolve(api->init, "mysql_init")) {
    WriteRawLog("GetProcAddress('mysql_init') : NULL.");
    return nullptr;
  }
  // The chain stops at the first name that is not found, and a partly filled table is not handed
  // out.
  bool ok = l.Resolve(api->options, "mysql_options") && l.Resolve(api->realConnect, "mysql_real_connect") &&
            l.Resolve(api->query, "mysql_query") && l.Resolve(api->storeResult, "mysql_store_result") &&
            l.Resolve(api->freeResult, "mysql_free_result") && l.Resolve(api->error, "mysql_error") &&
            l.Resolve(api->errNo, "mysql_errno") && l.Resolve(api->numRows, "mysql_num_rows") &&
            l.Resolve(api->numFields, "mysql_num_fields") && l.Resolve(api->fieldSeek, "mysql_field_seek") &&
            l.Resolve(api->fetchField, "mysql_fetch_field") && l.Resolve(api->dataSeek, "mysql_data_seek") &&
            l.Resolve(api->fetchRow, "mysql_fetch_row") && l.Resolve(api->fetchLengths, "mysql_fetch_lengths") &&
            l.Resolve(api->close, "mysql_close");
  return ok ? api : nullptr;
}

TagMySqlData::TagMySqlData(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& logName)
    : user_(user), password_(password) {
  this->logName = logName;
  SplitHostPort(host, 0, &host_, &port_);
  // Opened before the early return below, because the destructor writes to the log even when the
  // client library could not be loaded.
  log_ = OpenNamedDbLog(logName);
  log_->Write("Start.");
  api_ = TagMySqlApi::Holder().Get();
  if (!api_) {
    log_->Write("Load libmySQL.dll fail!");
    status = -2;
    return;
  }
  Connect("");
}

TagMySqlData::~TagMySqlData() {
  Disconnect();
  log_->Write("End.");
}

int32_t TagMySqlData::Connect(const std::string& database) {
  conn_ = api_->init(nullptr);
  if (!conn_) {
    status = -1;
    errorText = "Open:Connect Err";
    return -1;
  }
  unsigned timeout = kConnectTimeoutSeconds;
  // Options take effect only when set between mysql_init and mysql_real_connect, so both are set
  // here, on every new connection.
  api_->options(conn_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (const char* charset = CharsetOfCodePage()) api_->options(conn_, MYSQL_SET_CHARSET_NAME, charset);
  if (!api_->realConnect(conn_, host_.c_str(), user_.c_str(), password_.c_str(),
                         database.empty() ? nullptr : database.c_str(), port_, nullptr, 0)) {
    // The message belongs to the connection handle and must be read before the handle is closed.
    log_->Write(Format("Failed to connect to database: Error: %s\n", api_->error(conn_)));
    api_->close(conn_);
    // A null conn_ makes RunQuery return -1 and keeps Disconnect from closing the handle twice.
    conn_ = nullptr;
    status = -1;
    errorText = "Open:Connect Err";
    return -1;
  }
  status = 0;
  return 0;
}

void TagMySqlData::FreeResult() {
  // Both RunQuery and Disconnect come through here, so the pointer is cleared after freeing to
  // prevent a second free.
  if (result_) api_->freeResult(result_);
  result_ = nullptr;
}

void TagMySqlData::Disconnect() {
  if (!api_) return;
  FreeResult();
  if (conn_) api_->close(conn_);
  conn_ = nullptr;
}

// The first USE statement names the database a reconnect goes back to; the
// first SET statement after it is replayed after a reconnect.
void TagMySqlData::RememberSession(const std::string& sql) {
  if (useSql_.empty()) {
    if (!StartsWithNoCase(sql, "USE ")) return;
    useSql_ = sql;
    // The database goes into the connect call itself; ExecSql then still runs the USE statement on
    // the new connection. A later USE is not recorded, so after "USE a" and "USE b" a reconnect
    // returns to a. A SET sent before the first USE is not remembered either.
    Disconnect();
    Connect(UseDatabase(useSql_));
  } else if (setSql_.empty() && StartsWithNoCase(sql, "set ")) {
    setSql_ = sql;
  }
}

void TagMySqlData::Reconnect() {
  log_->Write("Reconnecting...");
  Disconnect();
  int32_t r = Connect(UseDatabase(useSql_));
  log_->Write(Format("Open('%s') is %d.", host_.c_str(), r));
  // Replayed before ExecSql repeats its statement, so that the repeat runs under the same setting.
  if (r == 0 && !setSql_.empty()) api_->query(conn_, setSql_.c_str());
}

// A server that was restarted shows on the first statement as "Lost
// connection to server during query" (2013) with this client, not only as
// "server has gone away" (2006); both mean: connect again.
bool TagMySqlData::ConnectionLost() const {
  unsigned code = conn_ ? api_->errNo(conn_) : 0;
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || ContainsNoCase(errorText, "server has gone away");
}

// 0, or the query call's failure negated.
int32_t TagMySqlData::RunQuery(const std::string& sql) {
  // The old result goes first, so after a failed statement GetRows and GetCols give 0 instead of
  // describing the previous query.
  FreeResult();
  if (!conn_) return -1;
  int r = api_->query(conn_, sql.c_str());
  if (r == 0) {
    // Null for a statement that yields no result set, such as an INSERT; the row and column counts
    // are then 0.
    result_ = api_->storeResult(conn_);
    return 0;
  }
  errorText = Format("Error: %s", api_->error(conn_));
  if (debugLevel != 2) {
    log_->Write(sql);
    log_->Write(errorText);
  }
  return -r;
}

int32_t TagMySqlData::ExecSql(const std::string& sql) {
  if (status < 0) return status;
  if (debugLevel == 1) log_->Write(sql);
  RememberSession(sql);
  int32_t r = RunQuery(sql);
  // One retry only. If the reconnect failed, conn_ is null, the second run gives -1, and status
  // blocks later statements.
  if (r < 0 && ConnectionLost()) {
    Reconnect();
    r = RunQuery(sql);
  }
  return r;
}

int32_t TagMySqlData::GetRows() { return result_ ? static_cast<int32_t>(api_->numRows(result_)) : 0; }

int32_t TagMySqlData::GetCols() { return result_ ? static_cast<int32_t>(api_->numFields(result_)) : 0; }

int32_t TagMySqlData::GetColName(int32_t col, std::string& name) {
  name.clear();
  if (col < 0 || col >= GetCols()) return -1;
  // Fetching a field also advances the client's field cursor, so it is placed before each fetch.
  api_->fieldSeek(result_, col);
  MYSQL_FIELD* f = api_->fetchField(result_);
  if (!f) return -1;
  name = f->name;
  return col;
}

int32_t TagMySqlData::GetColIndex(const std::string& name) {
  // -1 means there is no result at all, -2 that the result has no such column.
  if (!result_) return -1;
  std::string col;
  for (int32_t i = 0; i < GetCols(); ++i) {
    if (GetColName(i, col) >= 0 && SameColumnName(col, name)) return i;
  }
  return -2;
}

int32_t TagMySqlData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  return GetVarThroughIndex(out, name, row);
}

int32_t TagMySqlData::GetVar(std::string& out, int32_t col, int32_t row) {
  out.clear();
  if (!result_ || col < 0 || col >= GetCols() || row < 1 || row > GetRows()) return -1;
  // Scripts count rows from 1, the client from 0: row 1 is offset 0.
  api_->dataSeek(result_, static_cast<my_ulonglong>(row - 1));
  MYSQL_ROW values = api_->fetchRow(result_);
  // The lengths describe the row fetched last, so this call has to follow fetchRow. With them a
  // value may contain zero bytes.
  unsigned long* lengths = values ? api_->fetchLengths(result_) : nullptr;
  if (!values || !lengths) return -2;
  // An SQL NULL arrives as a null pointer: out stays empty and the call still succeeds, just as
  // for an empty string. Of a 5000-byte value the first 4096 bytes are delivered.
  if (values[col]) out.assign(values[col], std::min<size_t>(lengths[col], kDbValueBytes));
  return col;
}

std::vector<int32_t> TagMySqlData::ColumnWidths() {
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < GetCols(); ++i) {
    api_->fieldSeek(result_, i);
    MYSQL_FIELD* f = api_->fetchField(result_);
    // The declared length, but never more than a value can deliver: a
    // TEXT column would otherwise reserve up to 4 GB per row.
    widths.push_back(f ? static_cast<int32_t>(std::min<unsigned long>(f->length, kDbValueBytes)) : 0);
  }
  return widths;
}

int32_t TagMySqlData::ExecSqlToLocal(const std::string& sql, TagLocalData& target) {
  return CopyResultToLocal(sql, target);
}

// The texts are, in order, host, user, password and log name, as the constructor takes them. The
// other two entries load and unload the shared function table.
const TagBackend kMySqlBackend = {
    [](const std::string texts[4]) -> std::unique_ptr<TagDataSet> { return std::make_unique<TagMySqlData>(texts[0], texts[1], texts[2], texts[3]); },
    [] { TagMySqlApi::Holder().Load(); },
    [] { TagMySqlApi::Holder().Unload(); },
};

}  // namespace vz
