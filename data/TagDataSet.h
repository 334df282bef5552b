// The data set interface every database back-end implements, and the
// per-script table of open data sets that the Db built-ins address by handle.
//
// Ownership: a script instance owns its TagDbTable (through its service
// slot), the table owns its data sets. Threads: a data set is used by one
// thread at a time: its script's run thread, or a pooled statement's
// borrower (DbPool.h).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagTelBasic.h"

namespace vz {

// Back-ends deliver at most this many bytes of one value.
inline constexpr size_t kDbValueBytes = 4096;

// DbOpen's type numbers.
enum TagDbType : int32_t {
  kDbDbf = 0,
  kDbSybase = 1,
  kDbAdo = 4,
  kDbMySql = 5,
  kDbQdz = 7,
};

class TagLocalData;

class TagDataSet {
 public:
  virtual ~TagDataSet() = default;
  TagDataSet(const TagDataSet&) = delete;
  TagDataSet& operator=(const TagDataSet&) = delete;

  // Runs a statement and copies its result into target (pooled use).
  // Returns the rows copied or a negative code; the base copies nothing.
  virtual int32_t ExecSqlToLocal(const std::string& sql, TagLocalData& target);
  // 0 or a non-negative count on success, negative on error.
  virtual int32_t ExecSql(const std::string& sql) = 0;
  virtual int32_t GetRows() = 0;
  virtual int32_t GetCols() = 0;
  // The column's name into name; the index, or -1 (name emptied) when out of range.
  virtual int32_t GetColName(int32_t col, std::string& name) = 0;
  // 0-based index of a column, compared without regard to case; negative when unknown.
  virtual int32_t GetColIndex(const std::string& name) = 0;
  virtual int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) = 0;
  // Value of a column (0-based) in a row (1-based), at most kDbValueBytes.
  // Non-negative on success; -1 bad column or row; -2 the back-end failed.
  virtual int32_t GetVar(std::string& out, int32_t col, int32_t row) = 0;
  // Only tables written directly (DBF) take values; the others ignore them.
  virtual int32_t SetVarByName(const std::string& value, const std::string& name, int32_t row);
  virtual int32_t SetVar(const std::string& value, int32_t col, int32_t row);
  // Releases the current result and the connection.
  virtual void Disconnect() = 0;
  // 0 log failures; 1 also log every statement; 2 keep errors in errorText.
  void SetDebug(int32_t level) { debugLevel = level; }

  int32_t status = 0;      // negative: the data set could not connect
  int32_t type = 0;        // DbOpen's type number
  int32_t debugLevel = 0;
  std::string errorText;   // last error of the back-end
  bool busy = false;       // pool: lent to a statement (guarded by the entry lock)
  bool useDone = false;    // pool: this connection ran its USE statement
  std::string logName;

 protected:
  TagDataSet() = default;
  // The shared part of ExecSqlToLocal for back-ends that keep their whole
  // result: runs sql, then copies every row with ColumnWidths().
  int32_t CopyResultToLocal(const std::string& sql, TagLocalData& target);
  // GetVarByName for back-ends that find the column with GetColIndex: its
  // negative code (value emptied) for an unknown name, else GetVar's result.
  int32_t GetVarThroughIndex(std::string& out, const std::string& name, int32_t row);
  // Column widths of the current result for CopyResultToLocal.
  virtual std::vector<int32_t> ColumnWidths() { return {}; }
};

// The handle table of one script instance: 1024 slots, the lowest empty
// slot is the next handle. Also keeps DbErrInfo, the error text of the
// data set that ran the last DbExec.
class TagDbTable final : public TagScriptService {
 public:
  static constexpr int32_t kSlots = 1024;

  ~TagDbTable() override { CloseAll(); }
  // The table of a main script, made on first use.
  static TagDbTable& Of(TagTelBasic& main);
  // The data set in slot handle; nullptr with code -1 (outside 0..1023) or
  // -2 (empty slot).
  TagDataSet* At(int32_t handle, int32_t* code) const;
  // The lowest empty slot, or -1 when at most 1023 may be open and that
  // many are.
  int32_t FreeSlot() const;
  void Put(int32_t handle, std::unique_ptr<TagDataSet> set);
  // 0, -1 outside 0..1023, -2 empty slot; 0 also when nothing is open.
  int32_t Close(int32_t handle);
  void CloseAll();
  int32_t Count() const { return count_; }

  std::string dbErrInfo;

 private:
  std::array<std::unique_ptr<TagDataSet>, kSlots> slots_;
  int32_t count_ = 0;
};

// Case-insensitive comparison of ASCII column names.
bool SameColumnName(std::string_view a, std::string_view b);

}  // namespace vz
