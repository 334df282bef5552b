/*
 * Runs SQL through the QdzDb client library, which is loaded at run time and keeps the result
 * behind a connection handle. The constructor takes the shared function table and opens the
 * connection; ExecSql runs a statement and renews the connection once when the call itself fails.
 * The getters ask the library each time, and reading a value first moves the handle's current
 * record. Handle 0 stands for no connection throughout, and a negative status makes ExecSql return
 * at once.
 */
#include "data/TagQdzDbData.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "data/Backends.h"
#include "data/DbPool.h"
#include "data/DbText.h"
#include "engine/Host.h"

namespace vz {

namespace {

// By its plain name first; then beside the program, in ../lib (where the
// build and the installation put it).
std::shared_ptr<TagClientLibrary> OpenQdzLibrary() {
  if (auto lib = TagClientLibrary::Open("libQdzDbApi.so")) return lib;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return nullptr;
  // A program at /opt/app/bin/prog leads to /opt/app/lib/libQdzDbApi.so.
  return TagClientLibrary::Open((exe.parent_path().parent_path() / "lib" / "libQdzDbApi.so").string());
}

}  // namespace

TagClientHolder<TagQdzDbApi>& TagQdzDbApi::Holder() {
  static TagClientHolder<TagQdzDbApi> holder;
  return holder;
}

std::shared_ptr<const TagQdzDbApi> TagQdzDbApi::Load() {
  auto api = std::make_shared<TagQdzDbApi>();
  api->lib = OpenQdzLibrary();
  if (!api->lib) return nullptr;
  const TagClientLibrary& l = *api->lib;
  bool ok = l.Resolve(api->init, "QdzDbInit") && l.Resolve(api->free, "QdzDbFree") &&
            l.Resolve(api->open, "QdzDbOpen") && l.Resolve(api->close, "QdzDbClose") &&
            l.Resolve(api->exec, "QdzDbExec") && l.Resolve(api->rows, "QdzDbRows") &&
            l.Resolve(api->cols, "QdzDbCols") && l.Resolve(api->colInfoByIndex, "QdzDbGetColInfoByIndex") &&
            l.Resolve(api->colInfoByName, "QdzDbGetColInfoByName") && l.Resolve(api->next, "QdzDbNext") &&
            l.Resolve(api->gotoRec, "QdzDbGotoRec") && l.Resolve(api->valByName, "QdzDbGetValByName") &&
            l.Resolve(api->valByIndex, "QdzDbGetValByIndex");
  if (!ok) return nullptr;
  // The library must be initialised before a data set may open a connection, so a table whose init
  // failed is not handed out.
  if (api->init() < 0) {
    WriteRawLog("_QdzDbInit() : Error!");
    return nullptr;
  }
  // Set only after init succeeded, since the destructor relies on it to decide whether QdzDbFree
  // is due.
  api->initialised = true;
  return api;
}

TagQdzDbApi::~TagQdzDbApi() {
  // The destructor body runs before the members are destroyed, so the library object is still held
  // during this call.
  if (initialised) free();
}

TagQdzDbData::TagQdzDbData(const std::string& hostAndPort, const std::string& user, const std::string& password,
                           const std::string& logName)
    : user_(user), password_(password) {
  this->logName = logName;
  SplitHostPort(hostAndPort, QDZDB_DEFAULT_PORT, &host_, &port_);
  // Opened before the library check, because the destructor writes to the log on every path.
  log_ = OpenNamedDbLog(logName);
  log_->Write("Start.");
  api_ = TagQdzDbApi::Holder().Get();
  if (!api_) {
    status = -2;
    errorText = "Open:Connect Err";
    return;
  }
  Connect();
}

TagQdzDbData::~TagQdzDbData() {
  Disconnect();
  log_->Write("End.");
}

int32_t TagQdzDbData::Connect() {
  handle_ = api_->open(host_.c_str(), static_cast<int>(port_), nullptr, user_.c_str(), password_.c_str());
  if (handle_ == 0) {
    status = -1;
    errorText = "Open:Connect Err";
    log_->Write(Format("Failed to connect to database: Error: %s:%d\n", host_.c_str(), port_));
    return -1;
  }
  status = 0;
  return 0;
}

void TagQdzDbData::Disconnect() {
  if (api_ && handle_) api_->close(handle_);
  // Cleared so that the destructor does not close a connection that an earlier Disconnect already
  // closed.
  handle_ = 0;
}

int32_t TagQdzDbData::RunOnce(const std::string& sql, int* retCode) {
  char error[QDZDB_ERROR_BYTES] = {};
  *retCode = 0;
  // Two separate outcomes: a negative r means the call failed, a negative retCode that the
  // statement was refused. Both are logged, but only r is returned, so the caller can tell them
  // apart. With r = 0 and retCode = -5, ExecSql returns -5 and does not reconnect.
  int32_t r = api_->exec(handle_, sql.c_str(), retCode, error);
  lastRetCode_ = *retCode;
  if (r >= 0 && *retCode >= 0) return r;
  errorText = Format("Error: %s", error);
  if (debugLevel != 2) {
    log_->Write(Format("QdzDbExec[%s]: ret=%d, retCode=%d", sql.c_str(), r, *retCode));
    log_->Write(errorText);
  }
  return r;
}

// 0 on success; the API's negative result, or the statement's negative
// return code when the server refused the statement.
int32_t TagQdzDbData::ExecSql(const std::string& sql) {
  if (status < 0) return status;
  // After an explicit Disconnect the status may still be 0; the missing handle then ends the call
  // without a reconnect.
  if (!handle_) return -1;
  if (debugLevel == 1) log_->Write(sql);
  int retCode = 0;
  int32_t r = RunOnce(sql, &retCode);
  if (r < 0) {
    // The connection broke: renew it and run the statement once more.
    log_->Write("Reconnecting...");
    Disconnect();
    int32_t opened = Connect();
    log_->Write(Format("Open() is %d.", opened));
    // If the connection could not be renewed, r keeps the code of the first run, and the status
    // set by Connect stops later statements. After a second run, retCode and lastRetCode_ describe
    // that run.
    if (opened == 0) r = RunOnce(sql, &retCode);
  }
  if (r < 0) return r;
  return retCode < 0 ? retCode : r;
}

int32_t TagQdzDbData::GetRows() { return handle_ ? api_->rows(handle_) : 0; }

int32_t TagQdzDbData::GetCols() { return handle_ ? api_->cols(handle_) : 0; }

int32_t TagQdzDbData::GetColName(int32_t col, std::string& name) {
  name.clear();
  if (!handle_) return -1;
  char buf[QDZDB_NAME_BYTES] = {};
  int width = 0, type = 0, nullable = 0;
  // The range check is left to the library; its negative codes all become -1, with name left
  // empty.
  int32_t r = api_->colInfoByIndex(handle_, col, buf, &width, &type, &nullable);
  if (r >= 0) name = buf;
  return r < 0 ? -1 : r;
}

int32_t TagQdzDbData::GetColIndex(const std::string& name) {
  int width = 0, type = 0, nullable = 0;
  return handle_ ? api_->colInfoByName(handle_, name.c_str(), &width, &type, &nullable) : -1;
}

int32_t TagQdzDbData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  out.clear();
  if (!handle_) return -1;
  // The value calls take no row: they read the record the handle stands on, so the move must come
  // first. A row that cannot be reached gives -2.
  if (api_->gotoRec(handle_, row) < 0) return -2;
  char buf[QDZDB_VALUE_BYTES] = {};
  int32_t r = api_->valByName(handle_, name.c_str(), buf);
  // The buffer starts zeroed, so out is empty if the library wrote nothing. The text ends at the
  // first zero byte, and r is passed on even when negative.
  out = buf;
  return r;
}

int32_t TagQdzDbData::GetVar(std::string& out, int32_t col, int32_t row) {
  out.clear();
  if (!handle_) return -1;
  if (api_->gotoRec(handle_, row) < 0) return -2;
  char buf[QDZDB_VALUE_BYTES] = {};
  // Same two steps as in GetVarByName, with the column chosen by index.
  int32_t r = api_->valByIndex(handle_, col, buf);
  out = buf;
  return r;
}

std::vector<int32_t> TagQdzDbData::ColumnWidths() {
  std::vector<int32_t> widths;
  char name[QDZDB_NAME_BYTES];
  for (int32_t i = 0; i < GetCols(); ++i) {
    int width = 0, type = 0, nullable = 0;
    api_->colInfoByIndex(handle_, i, name, &width, &type, &nullable);
    // A width of 70000 becomes 4096 and a negative one 0. An entry is added even if the column
    // query fails, because CopyResultToLocal needs one width per column.
    widths.push_back(std::clamp<int32_t>(width, 0, static_cast<int32_t>(kDbValueBytes)));
  }
  return widths;
}

int32_t TagQdzDbData::ExecSqlToLocal(const std::string& sql, TagLocalData& target) {
  return CopyResultToLocal(sql, target);
}

// The texts are, in order, host with optional port, user, password and log name. The other two
// entries load and unload the shared function table.
const TagBackend kQdzBackend = {
    [](const std::string texts[4]) -> std::unique_ptr<TagDataSet> { return std::make_unique<TagQdzDbData>(texts[0], texts[1], texts[2], texts[3]); },
    [] { TagQdzDbApi::Holder().Load(); },
    [] { TagQdzDbApi::Holder().Unload(); },
};

}  // namespace vz
