// The process-wide connection pool. With DB_MAX_CONN of 1 or more, every
// non-DBF DbOpen attaches a TagLocalData to a pool entry of the same type
// and connection texts; an entry holds at most DB_MAX_CONN real data sets,
// and each statement borrows a free one, copies its result into the
// caller's TagLocalData and gives the data set back.
//
// Locks: the controller lock guards the entry array during open; each
// entry's lock guards its data sets, its queue of waiting statements, the
// busy and use-done flags and its open count. The controller lock is taken
// before an entry's lock, never the other way. A statement runs outside
// the locks on a data set marked busy.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/TagDataSet.h"

namespace vz {

// One column of a local copy: its values sit at offset in every record,
// cut to width, without a terminator when they fill it.
struct TagField {
  std::string name;
  int32_t offset = 0;
  int32_t width = 0;
};

struct TagFields {
  std::vector<TagField> fields;
  int32_t recordLength = 0;  // the sum of all widths
};

class TagDbConnectionsCtrl;

// A script's handle on a pool entry, with the rows of its last statement.
class TagLocalData final : public TagDataSet {
 public:
  // Attaches to the pool entry of these texts; status is negative when that fails.
  TagLocalData(TagDbConnectionsCtrl& ctrl, int32_t dbType, const std::string texts[4]);
  ~TagLocalData() override { Disconnect(); }

  int32_t ExecSql(const std::string& sql) override;
  int32_t GetRows() override { return rowCount_; }
  int32_t GetCols() override { return static_cast<int32_t>(fields_.fields.size()); }
  int32_t GetColName(int32_t col, std::string& name) override;
  int32_t GetColIndex(const std::string& name) override;
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override;
  // The bytes delivered; -1 bad column, -2 row outside 1..row count.
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override;
  void Disconnect() override;

  // ---- filled by the back-end that ran the statement ----
  // Empties the copy: no rows, no columns.
  void Clear();
  void AddField(const std::string& name, int32_t width);
  // Makes room for rows zero-filled records; false when that fails.
  bool AllocateRows(int32_t rows);
  // Stores a value (cut to the column's width) into a record (row from 1).
  void StoreValue(int32_t row, int32_t col, std::string_view value);

 private:
  TagDbConnectionsCtrl* ctrl_;
  int32_t index_ = -1;  // the pool entry; -1 when detached
  TagFields fields_;
  int32_t rowCount_ = 0;
  std::vector<char> rows_;
};

// A statement waiting for a data set.
struct TagDbReq {
  uint32_t threadId = 0;
  TagDataSet* lent = nullptr;  // null while waiting
};

// Makes a new connected (or failed) data set of a type from the four DbOpen
// texts; nullptr for a type that has no back-end.
using TagDataSetMaker = std::function<std::unique_ptr<TagDataSet>(int32_t type, const std::string texts[4])>;

// One pool entry: the real connections of one set of connection texts.
class TagDbConnection {
 public:
  TagDbConnection(int32_t dbType, const std::string texts[4]);
  ~TagDbConnection();

  // Counts one more TagLocalData and makes a data set while there are at
  // most DB_MAX_CONN. Returns the open count − 1, or -1 for a type the
  // pool does not serve.
  int32_t Attach(int32_t maxConn, const TagDataSetMaker& maker);
  // One statement on a borrowed data set; see TagDbConnectionsCtrl::Exec.
  int32_t Exec(const std::string& sql, TagLocalData& target, int waitRounds, int waitMs);
  // Counts one TagLocalData less, destroying a data set the count no
  // longer needs. The remaining open count, or -1 when none was open.
  int32_t Detach(int32_t maxConn);
  bool Matches(int32_t dbType, const std::string texts[4]) const;
  // Real connections now held, and statements waiting for one.
  int32_t DataSetCount();
  int32_t WaitingCount();

 private:
  int32_t RunUse(const std::string& sql, TagLocalData& target);
  // Hands free data sets to the waiting statements in arrival order (lock held).
  void ServeQueue();
  void GiveBack(TagDataSet* set);

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<TagDataSet>> sets_;
  std::deque<TagDbReq*> queue_;
  int32_t openCount_ = 0;
  int32_t type_;
  std::string texts_[4];
};

class TagDbConnectionsCtrl {
 public:
  // waitRounds × waitMs is how long a statement waits for a free data set.
  explicit TagDbConnectionsCtrl(TagDataSetMaker maker, int waitRounds = 200, int waitMs = 50);
  // The process's pool, made on first use with the back-ends of DbOpen.
  static TagDbConnectionsCtrl& Instance();

  // The entry index for these texts (text4 is not compared), or a negative code.
  int32_t Open(int32_t dbType, const std::string texts[4]);
  // The statement's result; -10 bad index, -100 the entry holds no data
  // set, -200 no data set came free in time.
  int32_t Exec(int32_t index, const std::string& sql, TagLocalData& target);
  // The remaining open count; -10 bad index.
  int32_t Close(int32_t index);
  // Real connections of an entry and statements waiting; -10 bad index.
  int32_t DataSetCount(int32_t index);
  int32_t WaitingCount(int32_t index);
  const TagDataSetMaker& maker() const { return maker_; }

 private:
  TagDbConnection* Entry(int32_t index);

  std::mutex lock_;
  std::vector<std::unique_ptr<TagDbConnection>> entries_;
  TagDataSetMaker maker_;
  int waitRounds_, waitMs_;
};

}  // namespace vz
