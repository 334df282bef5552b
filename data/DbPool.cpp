/*
 * Lets the data sets of many lines share pooled connections to the same database. A TagLocalData
 * holds only an index into the controller and its own copy of the last result; the controller
 * finds the TagDbConnection for that index, which queues the statement, lends it a free connection
 * and passes the TagLocalData along as the target for the rows. A result is built in the order
 * Clear, AddField, AllocateRows, StoreValue, since the row size must be known before the rows are
 * allocated. Each TagDbConnection guards its connections, queue and open count with one lock,
 * released while a statement runs.
 */
#include "data/DbPool.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "lines/TagRunCfg.h"
#include "platform/Clock.h"

namespace vz {

// ---- TagLocalData ----

TagLocalData::TagLocalData(TagDbConnectionsCtrl& ctrl, int32_t dbType, const std::string texts[4])
    : ctrl_(&ctrl) {
  type = dbType;
  logName = texts[3];
  index_ = ctrl.Open(dbType, texts);
  // The negative code moves to status, where DbOpen looks for it, and index_ becomes -1 so that
  // ExecSql and Disconnect leave the controller alone.
  if (index_ < 0) {
    status = index_;
    index_ = -1;
  }
}

int32_t TagLocalData::ExecSql(const std::string& sql) {
  if (index_ < 0) return -10;
  return ctrl_->Exec(index_, sql, *this);
}

int32_t TagLocalData::GetColName(int32_t col, std::string& name) {
  if (col < 0 || col >= GetCols()) {
    name.clear();
    return -1;
  }
  name = fields_.fields[col].name;
  return col;
}

int32_t TagLocalData::GetColIndex(const std::string& name) {
  for (size_t i = 0; i < fields_.fields.size(); ++i) {
    if (SameColumnName(fields_.fields[i].name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TagLocalData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  return GetVarThroughIndex(out, name, row);
}

int32_t TagLocalData::GetVar(std::string& out, int32_t col, int32_t row) {
  out.clear();
  if (col < 0 || col >= GetCols()) return -1;
  if (row < 1 || row > rowCount_) return -2;
  const TagField& f = fields_.fields[col];
  // Rows count from 1 and columns from 0: with 20-byte records, row 3 of a column at offset 8
  // starts at (3 - 1) * 20 + 8 = 48.
  const char* at = rows_.data() + static_cast<size_t>(row - 1) * fields_.recordLength + f.offset;
  // A value that fills its column has no closing zero, so the search must stop at the width.
  out.assign(at, ::strnlen(at, f.width));
  return static_cast<int32_t>(out.size());
}

void TagLocalData::Disconnect() {
  Clear();
  if (index_ >= 0) ctrl_->Close(index_);
  // Forgetting the index keeps a second Disconnect from lowering the shared open count twice.
  index_ = -1;
}

void TagLocalData::Clear() {
  fields_ = TagFields();
  rowCount_ = 0;
  rows_.clear();
  rows_.shrink_to_fit();
}

void TagLocalData::AddField(const std::string& name, int32_t width) {
  width = std::max(width, 0);
  // The record length so far is the new column's offset: widths 10 and 4 give offsets 0 and 10 and
  // a record of 14 bytes.
  fields_.fields.push_back({name, fields_.recordLength, width});
  fields_.recordLength += width;
}

bool TagLocalData::AllocateRows(int32_t rows) {
  try {
    // The zero fill matters: GetVar finds the end of a short value by it, and a cell never stored
    // reads as empty.
    rows_.assign(static_cast<size_t>(rows) * fields_.recordLength, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  rowCount_ = rows;
  return true;
}

// Row and column are not checked here, so the caller must keep them within the allocated rows and
// added fields. A value longer than its column is cut to the width.
void TagLocalData::StoreValue(int32_t row, int32_t col, std::string_view value) {
  const TagField& f = fields_.fields[col];
  char* at = rows_.data() + static_cast<size_t>(row - 1) * fields_.recordLength + f.offset;
  std::memcpy(at, value.data(), std::min<size_t>(value.size(), f.width));
}

// ---- TagDbConnection ----

TagDbConnection::TagDbConnection(int32_t dbType, const std::string texts[4]) : type_(dbType) {
  for (int i = 0; i < 4; ++i) texts_[i] = texts[i];
}

TagDbConnection::~TagDbConnection() = default;

bool TagDbConnection::Matches(int32_t dbType, const std::string texts[4]) const {
  // The fourth text, the log name, is left out, so openers that differ only there share an entry;
  // its connections are made with the first opener's texts.
  return type_ == dbType && texts_[0] == texts[0] && texts_[1] == texts[1] && texts_[2] == texts[2];
}

int32_t TagDbConnection::Attach(int32_t maxConn, const TagDataSetMaker& maker) {
  if (type_ != kDbDbf && type_ != kDbSybase && type_ != kDbAdo && type_ != kDbMySql) return -1;
  std::lock_guard hold(lock_);
  ++openCount_;
  // Opens beyond maxConn are counted but add no connection: with maxConn 2, the third opener
  // shares the first two.
  if (openCount_ <= maxConn) {
    // A failed connect is not checked here: it shows as the statements' negative results.
    if (std::unique_ptr<TagDataSet> set = maker(type_, texts_)) sets_.push_back(std::move(set));
  }
  return openCount_ - 1;
}

int32_t TagDbConnection::DataSetCount() {
  std::lock_guard hold(lock_);
  return static_cast<int32_t>(sets_.size());
}

int32_t TagDbConnection::WaitingCount() {
  std::lock_guard hold(lock_);
  return static_cast<int32_t>(queue_.size());
}

// Pairs free connections with waiting statements, oldest first; the caller must hold lock_. With
// two free and three waiting, the third stays queued.
void TagDbConnection::ServeQueue() {
  for (auto& set : sets_) {
    if (queue_.empty()) return;
    if (set->busy) continue;
    set->busy = true;
    queue_.front()->lent = set.get();
    queue_.pop_front();
  }
}

void TagDbConnection::GiveBack(TagDataSet* set) {
  {
    std::lock_guard hold(lock_);
    set->busy = false;
    // Handing the connection on under the same lock keeps a newly arriving statement from
    // overtaking those already queued.
    ServeQueue();
  }
  // Everyone is woken because the waiters differ: Exec waits for its own loan, RunUse for one
  // particular connection, Detach for the last one. Waking a single thread could pick one that
  // cannot go on.
  changed_.notify_all();
}

// A USE statement runs once on each connection that has not run one yet.
// Each connection is borrowed for it like for any statement, so it never
// runs while another line's statement is using the connection.
int32_t TagDbConnection::RunUse(const std::string& sql, TagLocalData& target) {
  std::unique_lock hold(lock_);
  for (size_t i = 0; i < sets_.size(); ++i) {
    changed_.wait(hold, [&] { return i >= sets_.size() || !sets_[i]->busy; });
    // Checked again after the wait, during which Detach may have shortened the list or another
    // line may have run its USE here.
    if (i >= sets_.size() || sets_[i]->useDone) continue;
    TagDataSet* set = sets_[i].get();
    // Being busy also keeps Detach from destroying this connection while the lock is open.
    set->busy = true;
    set->useDone = true;
    hold.unlock();
    set->ExecSqlToLocal(sql, target);
    hold.lock();
    set->busy = false;
    ServeQueue();
    changed_.notify_all();
  }
  // The result is the number of connections, not the outcome of the statement.
  return static_cast<int32_t>(sets_.size());
}

int32_t TagDbConnection::Exec(const std::string& sql, TagLocalData& target, int waitRounds, int waitMs) {
  {
    std::lock_guard hold(lock_);
    if (sets_.empty()) return -100;
  }
  if (sql.compare(0, 4, "use ") == 0 || sql.compare(0, 4, "USE ") == 0) return RunUse(sql, target);

  TagDbReq req{ThreadId(), nullptr};
  std::unique_lock hold(lock_);
  queue_.push_back(&req);
  // Waiting statements are woken when a data set comes back, and look again
  // at least every waitMs, at most waitRounds times.
  for (int round = 0; round < waitRounds; ++round) {
    // Run again each round because Attach adds a connection without waking anyone. With 3 rounds
    // of 100 ms, a statement gives up after about 300 ms.
    ServeQueue();
    if (req.lent) break;
    changed_.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return req.lent != nullptr; });
    if (req.lent) break;
  }
  if (!req.lent) {
    // The queue points at req on this stack frame, so it must be taken out before returning. It is
    // still queued here, as ServeQueue removes a request only when it lends to it, under this same
    // lock.
    queue_.erase(std::find(queue_.begin(), queue_.end(), &req));
    return -200;
  }
  hold.unlock();
  int32_t r = req.lent->ExecSqlToLocal(sql, target);
  GiveBack(req.lent);
  return r;
}

int32_t TagDbConnection::Detach(int32_t maxConn) {
  std::unique_lock hold(lock_);
  if (openCount_ < 1) return -1;
  --openCount_;
  // With maxConn 2 and three openers there are two connections: the first close drops none, the
  // second leaves one opener and drops one, the third drops the last.
  auto surplus = [&] { return openCount_ < maxConn && openCount_ < static_cast<int32_t>(sets_.size()); };
  if (!surplus()) return openCount_;
  // The connection to drop may be lent out: wait until it comes back.
  changed_.wait(hold, [&] { return !surplus() || !sets_.back()->busy; });
  // A new opener may have arrived during the wait, and then the connection is kept.
  if (!surplus()) return openCount_;
  std::unique_ptr<TagDataSet> gone = std::move(sets_.back());
  sets_.pop_back();
  int32_t left = openCount_;
  hold.unlock();
  gone.reset();  // disconnecting may take a while: outside the lock
  return left;
}

// ---- TagDbConnectionsCtrl ----

TagDbConnectionsCtrl::TagDbConnectionsCtrl(TagDataSetMaker maker, int waitRounds, int waitMs)
    : maker_(std::move(maker)), waitRounds_(waitRounds), waitMs_(waitMs) {}

int32_t TagDbConnectionsCtrl::Open(int32_t dbType, const std::string texts[4]) {
  // Held over both the search and the insertion, so two lines opening the same database at once
  // cannot create two entries. The entry's own lock is taken inside this one, never the other way
  // round.
  std::lock_guard hold(lock_);
  int32_t maxConn = DbMaxConn();
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->Matches(dbType, texts)) {
      entries_[i]->Attach(maxConn, maker_);
      return static_cast<int32_t>(i);
    }
  }
  auto entry = std::make_unique<TagDbConnection>(dbType, texts);
  int32_t r = entry->Attach(maxConn, maker_);
  // A refused type is not stored, so every index handed out belongs to an attached entry.
  if (r < 0) return r;
  entries_.push_back(std::move(entry));
  return static_cast<int32_t>(entries_.size() - 1);
}

TagDbConnection* TagDbConnectionsCtrl::Entry(int32_t index) {
  std::lock_guard hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return nullptr;
  return entries_[index].get();  // entries are never removed: the pointer stays valid
}

int32_t TagDbConnectionsCtrl::Exec(int32_t index, const std::string& sql, TagLocalData& target) {
  // Entry has released the controller's lock by the time the statement runs, so a slow statement
  // does not hold up other lines' lookups.
  TagDbConnection* entry = Entry(index);
  return entry ? entry->Exec(sql, target, waitRounds_, waitMs_) : -10;
}

int32_t TagDbConnectionsCtrl::Close(int32_t index) {
  TagDbConnection* entry = Entry(index);
  return entry ? entry->Detach(DbMaxConn()) : -10;
}

int32_t TagDbConnectionsCtrl::DataSetCount(int32_t index) {
  TagDbConnection* entry = Entry(index);
  return entry ? entry->DataSetCount() : -10;
}

int32_t TagDbConnectionsCtrl::WaitingCount(int32_t index) {
  TagDbConnection* entry = Entry(index);
  return entry ? entry->WaitingCount() : -10;
}

}  // namespace vz
