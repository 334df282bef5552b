/*
 * Supplies what the database back-ends share and the table through which scripts reach their open
 * data sets. The shared copy runs one statement through the back-end's own virtual calls and moves
 * the whole result into a TagLocalData. The table owns what Put hands it: a caller asks FreeSlot
 * for an index, passes that index to Put, and uses it as the handle until Close empties the slot.
 */
#include "data/TagDataSet.h"

#include <strings.h>

#include "data/DbPool.h"
#include "engine/ScriptServices.h"

namespace vz {

int32_t TagDataSet::ExecSqlToLocal(const std::string&, TagLocalData&) { return 0; }

int32_t TagDataSet::SetVarByName(const std::string&, const std::string&, int32_t) { return 0; }

int32_t TagDataSet::SetVar(const std::string&, int32_t, int32_t) { return 0; }

int32_t TagDataSet::CopyResultToLocal(const std::string& sql, TagLocalData& target) {
  target.Clear();
  int32_t r = ExecSql(sql);
  if (r < 0) {
    target.errorText = errorText;
    return r;
  }
  int32_t rows = GetRows(), cols = GetCols();
  // A query that matches no row ends here with 0, before any field is added to target.
  if (rows <= 0) return rows;
  if (cols <= 0) return cols;
  std::vector<int32_t> widths = ColumnWidths();
  // A back-end that keeps the base ColumnWidths returns an empty list and so fails here with -4.
  if (static_cast<int32_t>(widths.size()) < cols) return -4;
  std::string name;
  for (int32_t c = 0; c < cols; ++c) {
    if (GetColName(c, name) < 0) return -4;
    target.AddField(name, widths[c]);
  }
  if (!target.AllocateRows(rows)) return -3;
  std::string value;
  for (int32_t row = 1; row <= rows; ++row) {
    for (int32_t c = 0; c < cols; ++c) {
      // A value that cannot be read is skipped; the copy goes on and still returns the row count.
      if (GetVar(value, c, row) >= 0) target.StoreValue(row, c, value);
    }
  }
  return rows;
}

int32_t TagDataSet::GetVarThroughIndex(std::string& out, const std::string& name, int32_t row) {
  int32_t col = GetColIndex(name);
  if (col < 0) {
    out.clear();
    return col;
  }
  return GetVar(out, col, row);
}

// ---- TagDbTable ----

TagDbTable& TagDbTable::Of(TagTelBasic& main) {
  return ScriptService<TagDbTable>(main, kSlotDatabases);
}

TagDataSet* TagDbTable::At(int32_t handle, int32_t* code) const {
  if (handle < 0 || handle >= kSlots) {
    *code = -1;
    return nullptr;
  }
  if (!slots_[handle]) {
    *code = -2;
    return nullptr;
  }
  *code = 0;
  return slots_[handle].get();
}

int32_t TagDbTable::FreeSlot() const {
  // One slot always stays empty: at most 1023 data sets are open at once.
  if (count_ + 1 >= kSlots) return -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    if (!slots_[i]) return i;
  }
  return -1;
}

void TagDbTable::Put(int32_t handle, std::unique_ptr<TagDataSet> set) {
  slots_[handle] = std::move(set);
  ++count_;
}

int32_t TagDbTable::Close(int32_t handle) {
  if (count_ == 0) return 0;
  int32_t code = 0;
  if (!At(handle, &code)) return code;
  slots_[handle].reset();
  --count_;
  return 0;
}

void TagDbTable::CloseAll() {
  for (auto& slot : slots_) slot.reset();
  count_ = 0;
}

bool SameColumnName(std::string_view a, std::string_view b) {
  // The sizes are compared first because a string_view need not end in a zero byte; it also keeps
  // "ab" from matching "abc".
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vz
