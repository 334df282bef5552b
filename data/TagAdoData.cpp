/*
 * Runs SQL through ODBC and keeps the whole result in memory. The constructor translates the
 * connection string, joins the shared log, takes the client library and connects; a failure shows
 * in status. ExecSql trims the statement and hands it to RunOnce, which picks direct execution or
 * a procedure call and fills columns_ and rows_. The getters read that copy, so a result lasts
 * until the next statement or Disconnect. A data set has no lock of its own, so one thread at a
 * time may use it.
 */
#include "data/TagAdoData.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "data/Backends.h"
#include "data/DbPool.h"
#include "data/DbText.h"
#include "engine/Host.h"
#include "lines/TagRunCfg.h"

namespace vz {

namespace {

// A data source that never answers must not hold the line for ever.
constexpr SQLULEN kLoginTimeoutSeconds = 10;
// Local copies of non-text columns: three bytes per byte of data, at most this.
constexpr int32_t kMaxLocalWidth = 2048;

// Opened by the first ADO data set, closed when the last one ends.
std::shared_ptr<TagDbLog> SharedSqlAppLog() {
  static std::mutex lock;
  // The weak pointer does not keep the log alive; the data sets own it. The lock keeps two data
  // sets that start together from each making a log.
  static std::weak_ptr<TagDbLog> shared;
  std::lock_guard hold(lock);
  std::shared_ptr<TagDbLog> log = shared.lock();
  if (!log) {
    log = std::make_shared<TagDbLog>("log/sqlapp.log");
    shared = log;
  }
  return log;
}

// Splits at separator outside single quotes (and, for connection strings,
// outside braces).
std::vector<std::string> SplitOutsideQuotes(const std::string& text, char separator) {
  // Starting with one empty part means even an empty text gives an element, so SplitProcedureCall
  // may read pieces[0]. Quotes and braces stay in the parts: "p 'a,b',c" cut at commas gives "p
  // 'a,b'" and "c". A doubled quote flips quoted twice and so changes nothing.
  std::vector<std::string> parts(1);
  bool quoted = false;
  int braces = 0;
  for (char c : text) {
    if (c == '\'') quoted = !quoted;
    if (c == '{') ++braces;
    if (c == '}' && braces > 0) --braces;
    if (c == separator && !quoted && braces == 0) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool IsSqlServerProvider(std::string_view provider) {
  return StartsWithNoCase(provider, "SQLOLEDB") || StartsWithNoCase(provider, "SQLNCLI") ||
         StartsWithNoCase(provider, "MSOLEDBSQL");
}

bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// Data-changing statements give the rows affected; compared over their own lengths.
bool ChangesRows(const std::string& head) {
  // RunOnce passes the first seven characters in upper case, as many as the longest kinds have:
  // "drop table t" arrives as "DROP TA" and matches "DROP ".
  for (const char* kind : {"UPDATE ", "DELETE ", "INSERT ", "CREATE ", "DROP ", "ALTER ", "USE ", "SET "}) {
    if (head.compare(0, std::char_traits<char>::length(kind), kind) == 0) return true;
  }
  return false;
}

}  // namespace

// Rebuilds the text key by key: "Provider=SQLOLEDB;Data Source=db1;User ID=sa" becomes
// "Driver=FreeTDS;Server=db1;UID=sa;".
std::string AdoToOdbcConnection(const std::string& ado) {
  static const std::pair<const char*, const char*> kRenamed[] = {
      {"Data Source", "Server"}, {"Initial Catalog", "Database"}, {"User ID", "UID"}, {"Password", "PWD"}};
  std::string odbc;
  for (const std::string& part : SplitOutsideQuotes(ado, ';')) {
    // Only the first '=' divides key from value, so a value may hold more of them. A part without
    // one, such as the empty part after a final ';', is dropped.
    size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string key(TrimBlanks(std::string_view(part).substr(0, eq)));
    std::string value(TrimBlanks(std::string_view(part).substr(eq + 1)));
    if (SameColumnName(key, "Provider")) {
      if (IsSqlServerProvider(value)) odbc += "Driver=FreeTDS;";
      continue;
    }
    if (SameColumnName(key, "Persist Security Info")) continue;
    for (const auto& [from, to] : kRenamed) {
      if (SameColumnName(key, from)) key = to;
    }
    odbc += key + "=" + value + ";";
  }
  return odbc;
}

// "exec p_add 1, 'a,b'" is cut at the comma outside the quotes; the first piece gives the name
// p_add and the parameter "1", the second gives "a,b".
TagProcedureCall SplitProcedureCall(const std::string& statement) {
  TagProcedureCall call;
  std::vector<std::string> pieces = SplitOutsideQuotes(statement, ',');
  std::vector<std::string> words;
  for (const std::string& w : SplitOutsideQuotes(std::string(TrimBlanks(pieces[0])), ' ')) {
    if (!w.empty()) words.push_back(w);
  }
  size_t at = 0;
  if (!words.empty() && (words[0] == "exec" || words[0] == "EXEC")) at = 1;
  if (at < words.size()) call.name = words[at];
  auto param = [](std::string_view p) {
    p = TrimBlanks(p);
    if (!p.empty() && p.front() == '\'') p = p.size() >= 2 ? p.substr(1, p.size() - 2) : std::string_view();
    return std::string(p);
  };
  // The first parameter is the rest of the first piece after the name.
  if (at + 1 < words.size()) {
    // Blanks outside quotes have cut this parameter into words, so they are joined again with
    // single blanks; a quoted text was never cut and keeps its spacing.
    std::string first;
    for (size_t i = at + 1; i < words.size(); ++i) first += (first.empty() ? "" : " ") + words[i];
    call.params.push_back(param(first));
  }
  for (size_t i = 1; i < pieces.size(); ++i) call.params.push_back(param(pieces[i]));
  return call;
}

// ---- the client library ----

TagClientHolder<TagOdbcApi>& TagOdbcApi::Holder() {
  static TagClientHolder<TagOdbcApi> holder;
  return holder;
}

std::shared_ptr<const TagOdbcApi> TagOdbcApi::Load() {
  auto api = std::make_shared<TagOdbcApi>();
  api->lib = TagClientLibrary::Open("libodbc.so.2");
  if (!api->lib) return nullptr;
  const TagClientLibrary& l = *api->lib;
  // The pointers have no initial value, so one missing function refuses the whole library; whoever
  // gets an api can call through each of them.
  bool ok = l.Resolve(api->allocHandle, "SQLAllocHandle") && l.Resolve(api->freeHandle, "SQLFreeHandle") &&
            l.Resolve(api->setEnvAttr, "SQLSetEnvAttr") && l.Resolve(api->setConnectAttr, "SQLSetConnectAttr") &&
            l.Resolve(api->driverConnect, "SQLDriverConnect") && l.Resolve(api->disconnect, "SQLDisconnect") &&
            l.Resolve(api->execDirect, "SQLExecDirect") && l.Resolve(api->prepare, "SQLPrepare") &&
            l.Resolve(api->bindParameter, "SQLBindParameter") && l.Resolve(api->execute, "SQLExecute") &&
            l.Resolve(api->numResultCols, "SQLNumResultCols") && l.Resolve(api->describeCol, "SQLDescribeCol") &&
            l.Resolve(api->fetch, "SQLFetch") && l.Resolve(api->getData, "SQLGetData") &&
            l.Resolve(api->rowCount, "SQLRowCount") && l.Resolve(api->moreResults, "SQLMoreResults") &&
            l.Resolve(api->getDiagRec, "SQLGetDiagRec");
  return ok ? api : nullptr;
}

// ---- TagAdoData ----

TagAdoData::TagAdoData(const std::string& connection) : odbcConnection_(AdoToOdbcConnection(connection)) {
  logName = "log/sqlapp";
  log_ = SharedSqlAppLog();
  log_->Write("Start.");
  api_ = TagOdbcApi::Holder().Get();
  if (!api_) {
    Shell().ShowMessage("Runtime Error", "初始化ADO错误...");
    status = -2;
    return;
  }
  // After a refusal the object lives on with a null dbc_, and the next ExecSql tries to connect
  // again.
  if (Connect() < 0) {
    WriteLog("TagAdoData::Open() Err.");
    status = -1;
  }
}

TagAdoData::~TagAdoData() {
  Disconnect();
  log_->Write("End.");
}

// Overwrites env_ and dbc_, so both must be null on entry; ExecSql calls Disconnect first for that
// reason. After a refusal env_ stays allocated until Disconnect.
int32_t TagAdoData::Connect() {
  if (!Succeeded(api_->allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) return -1;
  // ODBC requires the version to be set before a connection handle is allocated from the
  // environment.
  api_->setEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(api_->allocHandle(SQL_HANDLE_DBC, env_, &dbc_))) return -1;
  // The login timeout has to be set before connecting to have an effect.
  api_->setConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
  // SQLDriverConnect takes a non-const buffer, so it gets a copy.
  std::string in = odbcConnection_;
  SQLRETURN r = api_->driverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
  if (Succeeded(r)) return 0;
  // The messages belong to the handle and must be read before it is freed. RunOnce then takes the
  // null dbc_ as having no connection.
  errorText = Diagnostics(SQL_HANDLE_DBC, dbc_);
  log_->Write(errorText);
  api_->freeHandle(SQL_HANDLE_DBC, dbc_);
  dbc_ = SQL_NULL_HDBC;
  return -1;
}

void TagAdoData::Disconnect() {
  columns_.clear();
  rows_.clear();
  if (!api_) return;
  // ODBC wants this order: close the connection, free its handle, then free the environment. With
  // both handles nulled afterwards, a second call, such as the destructor's after an explicit
  // Disconnect, passes over them.
  if (dbc_ != SQL_NULL_HDBC) {
    api_->disconnect(dbc_);
    api_->freeHandle(SQL_HANDLE_DBC, dbc_);
  }
  if (env_ != SQL_NULL_HENV) api_->freeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = SQL_NULL_HDBC;
  env_ = SQL_NULL_HENV;
}

std::string TagAdoData::Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) const {
  std::string text;
  SQLCHAR state[6];
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Records count from 1 and the loop ends at the first number that has none. A message too long
  // for the buffer gives SQL_SUCCESS_WITH_INFO, so its cut text is kept.
  for (SQLSMALLINT i = 1; Succeeded(api_->getDiagRec(handleType, handle, i, state, &native, message,
                                                     sizeof message, &length));
       ++i) {
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<const char*>(message);
  }
  return text;
}

void TagAdoData::ReadResult(SQLHSTMT stmt) {
  SQLSMALLINT cols = 0;
  api_->numResultCols(stmt, &cols);
  for (SQLSMALLINT c = 1; c <= cols; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, decimals = 0, nullable = 0;
    Column col;
    api_->describeCol(stmt, c, name, sizeof name, &nameLength, &col.type, &col.size, &decimals, &nullable);
    col.name = reinterpret_cast<const char*>(name);
    columns_.push_back(std::move(col));
  }
  char chunk[kDbValueBytes + 1];
  // A statement without a result set has 0 columns, and fetching from it would be an error.
  while (cols > 0 && Succeeded(api_->fetch(stmt))) {
    Row row(cols);
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLLEN got = 0;
      // Every type is fetched as text, in rising column order because many drivers allow no other.
      // The buffer's extra byte holds the terminator.
      SQLRETURN r = api_->getData(stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &got);
      // NULL leaves the optional empty; GetVar then returns the column number with an empty text.
      if (!Succeeded(r) || got == SQL_NULL_DATA) continue;
      // A longer value comes back cut to the buffer; the rest is never read.
      row[c - 1] = std::string(chunk, ::strnlen(chunk, kDbValueBytes));
    }
    rows_.push_back(std::move(row));
  }
}

// Binds the parameters as values instead of writing them into the text, so quotes and commas
// inside them need no escaping. Two parameters give "{CALL p_add(?, ?)}".
int32_t TagAdoData::RunProcedure(const std::string& sql, SQLHSTMT stmt) {
  TagProcedureCall call = SplitProcedureCall(sql);
  std::string text = "{CALL " + call.name + "(";
  for (size_t i = 0; i < call.params.size(); ++i) text += i ? ", ?" : "?";
  text += ")}";
  if (!Succeeded(api_->prepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) return -1;
  // ODBC stores the addresses of texts and lengths and reads them during execute, so neither
  // vector may change size once binding has begun.
  std::vector<SQLLEN> lengths(call.params.size(), SQL_NTS);
  for (size_t i = 0; i < call.params.size(); ++i) {
    std::string& p = call.params[i];
    // An empty parameter still declares size 1, since a VARCHAR of size 0 can be rejected.
    api_->bindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                        std::max<SQLULEN>(p.size(), 1), 0, p.data(), static_cast<SQLLEN>(p.size() + 1), &lengths[i]);
  }
  return Succeeded(api_->execute(stmt)) ? 0 : -1;
}

int32_t TagAdoData::RunOnce(const std::string& sql) {
  columns_.clear();
  rows_.clear();
  if (dbc_ == SQL_NULL_HDBC) {
    // The word "Connect" matters here: ExecSql looks for it in errorText to decide on a reconnect.
    errorText = "Connect: no connection";
    return -3;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Succeeded(api_->allocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    errorText = Diagnostics(SQL_HANDLE_DBC, dbc_);
    return -4;
  }
  // "exec p_add 1" gives "EXEC P_", which is neither a SELECT nor a listed kind, so it goes to
  // RunProcedure. Leading blanks would spoil the comparison; ExecSql has trimmed them.
  std::string head = sql.substr(0, 7);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::toupper(c); });
  bool select = head == "SELECT ";
  bool changes = !select && ChangesRows(head);
  int32_t r = 0;
  if (select || changes) {
    std::string text = sql;
    r = Succeeded(api_->execDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)) ? 0 : -1;
  } else {
    r = RunProcedure(sql, stmt);
  }
  if (r == 0) {
    if (changes) {
      SQLLEN affected = 0;
      api_->rowCount(stmt, &affected);
      // ODBC reports -1 when the count is not available; passed on, it would look like an error
      // code, so it becomes 0.
      r = static_cast<int32_t>(std::max<SQLLEN>(affected, 0));
    } else {
      ReadResult(stmt);
    }
  } else {
    // Has to run before the statement handle is freed, because the messages go with it.
    errorText = Diagnostics(SQL_HANDLE_STMT, stmt);
    // A procedure that returns no rows is not a failure.
    r = ContainsNoCase(errorText, "return a result set") ? 0 : -3;
  }
  api_->freeHandle(SQL_HANDLE_STMT, stmt);
  return r;
}

void TagAdoData::LogFailure(const std::string& sql) {
  if (debugLevel == 2) return;  // level 2 keeps the error in errorText only
  log_->Write(sql);
  log_->Write(errorText);
}

// A failed statement runs once more: after reconnecting when the connection
// failed, as it is after a deadlock.
int32_t TagAdoData::ExecSql(const std::string& statement) {
  std::string sql(TrimBlanks(statement));
  if (debugLevel == 1) log_->Write(sql);
  if (debugLevel == 2) errorText.clear();
  int32_t r = RunOnce(sql);
  // Only -3 leads to a second attempt; a count, 0 or the -4 of a failed handle allocation goes
  // straight back.
  if (r != -3) return r;
  LogFailure(sql);
  // The kind of failure is read from the message text, in Chinese or English and with exact case.
  // Errors that name neither the connection nor a lock return without a retry.
  if (errorText.find("连接失败") != std::string::npos || errorText.find("Connect") != std::string::npos) {
    log_->Write("重连step1...");
    Disconnect();
    Connect();
    log_->Write("重连.");
  } else if (errorText.find("死锁") == std::string::npos && errorText.find("Lock") == std::string::npos) {
    return r;
  }
  // If the reconnect failed, dbc_ is null and this attempt ends at once with -3.
  r = RunOnce(sql);
  if (r == -3) LogFailure(sql);
  return r;
}

int32_t TagAdoData::GetColName(int32_t col, std::string& name) {
  name.clear();
  if (col < 0 || col >= GetCols()) return -1;
  name = columns_[col].name;
  return col;
}

int32_t TagAdoData::GetColIndex(const std::string& name) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    // With duplicate column names the first one wins.
    if (SameColumnName(columns_[i].name, name)) return static_cast<int32_t>(i);
  }
  return -2;
}

int32_t TagAdoData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  return GetVarThroughIndex(out, name, row);
}

int32_t TagAdoData::GetVar(std::string& out, int32_t col, int32_t row) {
  out.clear();
  // Columns count from 0 but rows from 1, so row 1 is rows_[0].
  if (col < 0 || col >= GetCols() || row < 1 || row > GetRows()) return -1;
  const std::optional<std::string>& value = rows_[row - 1][col];
  if (!value) return col;
  out = *value;
  // ODBC gives bit columns as 1 and 0; scripts read them as ADO gives
  // them, True and False, unless DB_BITFIELD_IS_DIGIT asks for digits.
  if (columns_[col].type == SQL_BIT) {
    bool on = out == "1" || SameColumnName(out, "True");
    out = DbBitfieldIsDigit() ? (on ? "1" : "0") : (on ? "True" : "False");
  }
  return col;
}

std::vector<int32_t> TagAdoData::ColumnWidths() {
  std::vector<int32_t> widths;
  for (const Column& c : columns_) {
    bool text = c.type == SQL_CHAR || c.type == SQL_VARCHAR || c.type == SQL_LONGVARCHAR || c.type == SQL_WCHAR ||
                c.type == SQL_WVARCHAR || c.type == SQL_WLONGVARCHAR;
    // A non-text column of size 10 gets 30 bytes, one of size 1000 gets 2048 instead of 3000. The
    // limit is applied before the cast, so a huge reported size cannot wrap in int32_t.
    SQLULEN width = text ? c.size : 3 * c.size;
    widths.push_back(static_cast<int32_t>(std::min<SQLULEN>(width, text ? kDbValueBytes : kMaxLocalWidth)));
  }
  return widths;
}

int32_t TagAdoData::ExecSqlToLocal(const std::string& sql, TagLocalData& target) {
  // A pooled data set serves one caller after another, so it takes over the level of the present
  // one, which ExecSql and LogFailure consult.
  debugLevel = target.debugLevel;
  return CopyResultToLocal(sql, target);
}

// Only the first of the four texts is used, as the complete ADO connection string. A refused
// connection still yields an object, with a negative status.
const TagBackend kAdoBackend = {
    [](const std::string texts[4]) -> std::unique_ptr<TagDataSet> { return std::make_unique<TagAdoData>(texts[0]); },
    [] { TagOdbcApi::Holder().Load(); },
    [] { TagOdbcApi::Holder().Unload(); },
};

}  // namespace vz
