/*
 * Runs SQL through DB-Library and keeps the last result set in memory, so its fields can be read
 * in any order without the server. TagSybData hands statements to TagSyb::Exec, which reopens a
 * dead connection, sends the text and reads the whole reply into columns and records; Field then
 * cuts values out of those. The library's handlers, installed at load, write to one log shared by
 * the connection objects. LogRaw takes that log's non-recursive mutex, so library calls that may
 * raise a handler are made without holding it.
 */
#include "data/TagSybData.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "data/Backends.h"
#include "data/DbPool.h"
#include "data/DbText.h"
#include "engine/Host.h"

namespace vz {

namespace {

// A server that never answers must not hold the line for ever.
constexpr int kLoginTimeoutSeconds = 10;
constexpr int32_t kMaxWidth = 2048;

// The process's log, named after the first connection object that has an
// application name, and the count of connection objects.
struct SybProcessLog {
  std::mutex lock;
  std::shared_ptr<TagDbLog> log;
  int count = 0;
};

SybProcessLog& ProcessLog() {
  static SybProcessLog shared;
  return shared;
}

// Copies the pointer under the lock and writes outside it; the copy keeps the log alive if the
// last connection object drops the shared one meanwhile.
void LogRaw(const std::string& text) {
  SybProcessLog& p = ProcessLog();
  std::shared_ptr<TagDbLog> log;
  {
    std::lock_guard hold(p.lock);
    log = p.log;
  }
  if (log) log->WriteRaw(text);
}

// The library's dbdead for the error handler, which gets no context.
std::atomic<decltype(&::dbdead)> g_dead{nullptr};

// INT_CANCEL makes the failing library call return FAIL instead of ending the process, which is
// how Send learns of the error.
int OnError(DBPROCESS* proc, int, int, int oserr, char* dberrstr, char* oserrstr) {
  std::string now = TagDbLog::Now();
  auto dead = g_dead.load();
  if (proc && dead && dead(proc)) {
    LogRaw(Format("[%s] DB-Connection status : DEAD!\n", now.c_str()));
  } else {
    std::string text = Format("[%s] DB-Library error:\n\t%s\n", now.c_str(), dberrstr ? dberrstr : "");
    if (oserr != -1 && oserrstr) text += Format("Operating-system error:\n\t%s\n", oserrstr);
    LogRaw(text);
  }
  return INT_CANCEL;
}

int OnMessage(DBPROCESS*, DBINT msgno, int msgstate, int severity, char* msgtext, char* srvname, char* procname,
              int line) {
  std::string text = Format("[%s] Msg %ld, Level %d, State %d : ", TagDbLog::Now().c_str(),
                            static_cast<long>(msgno), severity, msgstate);
  if (srvname && *srvname) text += Format("Server '%s', ", srvname);
  if (procname && *procname) text += Format("Procedure '%s', ", procname);
  if (line > 0) text += Format("Line %d", line);
  if (msgtext) text += Format("\n\t%s\n\n", msgtext);
  LogRaw(text);
  return 0;
}

}  // namespace

TagClientHolder<TagSybApi>& TagSybApi::Holder() {
  static TagClientHolder<TagSybApi> holder;
  return holder;
}

std::shared_ptr<const TagSybApi> TagSybApi::Load() {
  auto api = std::make_shared<TagSybApi>();
  api->lib = TagClientLibrary::Open("libsybdb.so.5");
  if (!api->lib) return nullptr;
  const TagClientLibrary& l = *api->lib;
  // The chain stops at the first missing function and init is called only when all were found, so
  // an incomplete library is refused before it is used.
  bool ok = l.Resolve(api->init, "dbinit") && l.Resolve(api->login, "dblogin") &&
            l.Resolve(api->loginFree, "dbloginfree") && l.Resolve(api->setLoginName, "dbsetlname") &&
            l.Resolve(api->setLoginTime, "dbsetlogintime") &&
            l.Resolve(api->setLoginVersion, "dbsetlversion") && l.Resolve(api->open, "tdsdbopen") &&
            l.Resolve(api->close, "dbclose") && l.Resolve(api->cmd, "dbcmd") &&
            l.Resolve(api->sqlSend, "dbsqlsend") && l.Resolve(api->sqlOk, "dbsqlok") &&
            l.Resolve(api->results, "dbresults") && l.Resolve(api->hasRetStat, "dbhasretstat") &&
            l.Resolve(api->retStatus, "dbretstatus") && l.Resolve(api->numCols, "dbnumcols") &&
            l.Resolve(api->colName, "dbcolname") && l.Resolve(api->colType, "dbcoltype") &&
            l.Resolve(api->colLen, "dbcollen") && l.Resolve(api->bind, "dbbind") &&
            l.Resolve(api->nextRow, "dbnextrow") && l.Resolve(api->canQuery, "dbcanquery") &&
            l.Resolve(api->dead, "dbdead") && l.Resolve(api->errHandle, "dberrhandle") &&
            l.Resolve(api->msgHandle, "dbmsghandle");
  if (!ok || api->init() != SUCCEED) return nullptr;
  // Stored before OnError is installed, so the handler has dbdead from its first call. The
  // handlers and the login timeout hold for the whole process, hence here and not per connection.
  g_dead.store(api->dead);
  api->errHandle(OnError);
  api->msgHandle(OnMessage);
  api->setLoginTime(kLoginTimeoutSeconds);
  return api;
}

// ---- TagSyb ----

TagSyb::TagSyb(const std::string& server, const std::string& user, const std::string& password,
               const std::string& application)
    : server_(server.substr(0, 64)) {
  SybProcessLog& p = ProcessLog();
  {
    // The lock must be released before the login further down: a failing login calls OnError, and
    // LogRaw would then wait for ever on a mutex its own thread holds.
    std::lock_guard hold(p.lock);
    if (!p.log && !application.empty()) {
      p.log = OpenNamedDbLog(application);
      p.log->WriteRaw(Format("[%s] ReRorUderav Started.\n", TagDbLog::Now().c_str()));
    }
    log_ = p.log;
    // Counts the objects alive now, not a serial number: with two open, closing one and opening
    // another logs 2 again.
    ++p.count;
    if (log_) log_->WriteRaw(Format("Start SqlServer[%d] ...\n", p.count));
  }
  api_ = TagSybApi::Holder().Get();
  if (!api_) {
    LogRaw(Format("[%s] Load ntwdblib.dll fail, Must install SQL Server client-tools first.\n",
                  TagDbLog::Now().c_str()));
    // api_ stays null here, so the destructor makes no library call, and the negative status makes
    // Exec refuse.
    status_ = -2;
    return;
  }
  // Kept for the object's whole life because Renew logs in with it again. A null record makes Open
  // fail, which gives status -1.
  login_ = api_->login();
  if (login_) {
    api_->setLoginName(login_, user.c_str(), DBSETUSER);
    api_->setLoginName(login_, password.c_str(), DBSETPWD);
    api_->setLoginName(login_, application.c_str(), DBSETAPP);
    // With "tds version = auto" a server that never answers the login keeps
    // the client retrying for ever; SQL Server 2012 and later speak 7.4.
    // TDSVER in the environment still chooses another version.
    if (!std::getenv("TDSVER")) api_->setLoginVersion(login_, DBVERSION_74);
  }
  status_ = Open() ? 0 : -1;
}

TagSyb::~TagSyb() {
  if (api_) {
    if (proc_) api_->close(proc_);
    if (login_) api_->loginFree(login_);
  }
  // Taken only after the connection is closed, since closing may raise a handler that logs. The
  // last object drops the shared log, and a later one with an application name starts another.
  SybProcessLog& p = ProcessLog();
  std::lock_guard hold(p.lock);
  if (--p.count == 0 && p.log) {
    p.log->WriteRaw(Format("[%s] ReRorUderav Closed.\n", TagDbLog::Now().c_str()));
    p.log.reset();
  }
}

bool TagSyb::Open() {
  proc_ = login_ ? api_->open(login_, server_.c_str(), 1) : nullptr;
  return proc_ != nullptr;
}

bool TagSyb::Renew() {
  if (proc_) api_->close(proc_);
  bool ok = Open();
  LogRaw(Format("[%s] ReConnect %s\n", TagDbLog::Now().c_str(), ok ? "OK" : "Failed"));
  // The current database belongs to the connection, so a new one needs the USE again. Its reply is
  // read to the end, because unread results would block the next statement.
  if (ok && !useSql_.empty() && Send(useSql_) == 0) ReadResults();
  return ok;
}

int32_t TagSyb::Send(const std::string& sql) {
  // dbcmd fills the command buffer, dbsqlsend sends it and dbsqlok waits for the server's verdict,
  // so the order is fixed. A null proc_, left by a failed reopening, stops at the first test.
  if (!proc_ || api_->cmd(proc_, sql.c_str()) != SUCCEED || api_->sqlSend(proc_) != SUCCEED ||
      api_->sqlOk(proc_) != SUCCEED) {
    return -1;
  }
  return 0;
}

// Gives the characters needed for a value's text, not its stored bytes: 8 binary bytes need 16, an
// int needs 11 as in -2147483648. Unlisted types keep their length, and the clamp turns 0 into 1
// and 5000 into 2048.
int32_t TagSyb::Width(int type, int32_t length) {
  int32_t width = length;
  switch (type) {
    case 34: case 37: case 45: width = 2 * length; break;  // binary: two hex digits a byte
    case 39: case 47: width = 256; break;                  // character
    case 48: case 50: width = 3; break;                    // tinyint, bit
    case 52: width = 6; break;                             // smallint
    case 56: width = 11; break;                            // int
    case 60: width = 26; break;                            // money
    case 61: width = 27; break;                            // datetime
    case 62: width = 20; break;                            // float
    default: break;
  }
  return std::clamp(width, 1, kMaxWidth);
}

// Reads every result set; only the last one with columns is kept.
int32_t TagSyb::ReadResults() {
  RETCODE r;
  while ((r = api_->results(proc_)) == SUCCEED) {
    int cols = api_->numCols(proc_);
    if (cols <= 0) continue;
    columns_.clear();
    records_.clear();
    recordLength_ = 0;
    for (int c = 1; c <= cols; ++c) {
      Column col;
      const char* name = api_->colName(proc_, c);
      col.name = name ? name : "";
      col.type = api_->colType(proc_, c);
      col.width = Width(col.type, api_->colLen(proc_, c));
      // An int of width 11 followed by a character column of width 256 gets offsets 0 and 12, and
      // the record is 269 bytes long.
      col.offset = recordLength_;
      recordLength_ += col.width + 1;  // each field keeps its terminator
      columns_.push_back(std::move(col));
    }
    // dbbind keeps raw pointers into this buffer, so it must not be resized or moved while rows
    // are read. That is why the layout is finished first and each row is stored as a copy.
    std::string record(static_cast<size_t>(recordLength_), '\0');
    for (int c = 1; c <= cols; ++c) {
      const Column& col = columns_[c - 1];
      api_->bind(proc_, c, NTBSTRINGBIND, col.width + 1, reinterpret_cast<BYTE*>(record.data() + col.offset));
    }
    while (api_->nextRow(proc_) != NO_MORE_ROWS) {
      records_.push_back(record);
      // Zeroed so that no text of one row can show through in the next.
      std::fill(record.begin(), record.end(), '\0');
    }
    hasReturnStatus_ = api_->hasRetStat(proc_);
    if (hasReturnStatus_) returnStatus_ = api_->retStatus(proc_);
  }
  // A batch without any column set gives 0 rows, because Exec emptied the records beforehand. On
  // -2, rows read before the failure are still held.
  return r == NO_MORE_RESULTS ? rows() : -2;
}

int32_t TagSyb::Exec(const std::string& sql, int32_t debugLevel) {
  // The status is set only by the constructor: an object that never connected stays refused, while
  // a connection that died later is renewed below.
  if (status_ < 0) return -1;
  bool renewed = false;
  if (!proc_ || api_->dead(proc_)) renewed = Renew();
  columns_.clear();
  records_.clear();
  std::string now = TagDbLog::Now();
  if (Send(sql) < 0) {
    LogRaw(Format("Err: [%s]\n", sql.c_str()));
    // Only a connection renewed in this call gets a second try, and -2 if that fails too;
    // otherwise a failed send gives -1 at once.
    if (!renewed || Send(sql) < 0) return renewed ? -2 : -1;
  }
  if (debugLevel) LogRaw(Format("[%s] --> [%s]\n", now.c_str(), sql.c_str()));
  if (useSql_.empty() && StartsWithNoCase(sql, "USE ")) useSql_ = sql;
  int32_t r = ReadResults();
  if (r < 0) {
    if (debugLevel) LogRaw(Format("[%s] _dbresults Err!\n", now.c_str()));
    LogRaw(Format("[%s] '%s' Err!\n", now.c_str(), sql.c_str()));
  }
  return r;
}

// Columns count from 0 but rows from 1, so row 1 is records_[0]. A bad position leaves out empty;
// the -2 of an unknown column name is refused here as well.
bool TagSyb::Field(int32_t col, int32_t row, std::string& out) const {
  out.clear();
  if (col < 0 || col >= static_cast<int32_t>(columns_.size()) || row < 1 || row > rows()) return false;
  const Column& c = columns_[col];
  const char* at = records_[row - 1].data() + c.offset;
  out.assign(at, ::strnlen(at, c.width));
  return true;
}

// ---- TagSybData ----

TagSybData::TagSybData(const std::string& server, const std::string& user, const std::string& password,
                       const std::string& application)
    : syb_(std::make_unique<TagSyb>(server, user, password, application)) {
  logName = application;
  status = syb_->status();
}

int32_t TagSybData::ExecSql(const std::string& sql) { return syb_ ? syb_->Exec(sql, debugLevel) : -1; }

int32_t TagSybData::GetColName(int32_t col, std::string& name) {
  name.clear();
  // GetCols is 0 after Disconnect, so this test also keeps the null syb_ from being used.
  if (col < 0 || col >= GetCols()) return -1;
  name = syb_->columns()[col].name;
  return col;
}

int32_t TagSybData::GetColIndex(const std::string& name) {
  for (int32_t i = 0; i < GetCols(); ++i) {
    if (SameColumnName(syb_->columns()[i].name, name)) return i;
  }
  return -2;
}

int32_t TagSybData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  // Looked up before out is cleared, so the caller may pass the same string as name and out. After
  // Disconnect no column is found and syb_ is not touched.
  int32_t col = GetColIndex(name);
  out.clear();
  return col >= 0 && syb_->Field(col, row, out) ? 1 : 0;
}

int32_t TagSybData::GetVar(std::string& out, int32_t col, int32_t row) {
  return syb_ && syb_->Field(col, row, out) ? 1 : 0;
}

std::vector<int32_t> TagSybData::ColumnWidths() {
  std::vector<int32_t> widths;
  if (syb_) {
    for (const TagSyb::Column& c : syb_->columns()) widths.push_back(c.width);
  }
  return widths;
}

int32_t TagSybData::ExecSqlToLocal(const std::string& sql, TagLocalData& target) {
  return CopyResultToLocal(sql, target);
}

const TagBackend kSybBackend = {
    [](const std::string texts[4]) -> std::unique_ptr<TagDataSet> { return std::make_unique<TagSybData>(texts[0], texts[1], texts[2], texts[3]); },
    [] { TagSybApi::Holder().Load(); },
    [] { TagSybApi::Holder().Unload(); },
};

}  // namespace vz
