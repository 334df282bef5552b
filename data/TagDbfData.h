// dBASE III tables (.dbf) read and written directly: a 32-byte header,
// 32-byte field descriptors, then fixed-length records whose first byte is
// the deletion flag. Values are the raw field bytes, right-aligned and
// padded with blanks when written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/TagDataSet.h"

namespace vz {

struct TagDbfField {
  std::string name;  // at most 10 characters
  char type = 'C';
  int32_t width = 0;
  int32_t offset = 0;  // from the record's start; byte 0 is the deletion flag
};

// One open table file.
class TagDbf {
 public:
  TagDbf() = default;
  ~TagDbf() { Close(); }
  TagDbf(const TagDbf&) = delete;
  TagDbf& operator=(const TagDbf&) = delete;

  // 0; -5 the file cannot be opened or its header read; -7 not a dBASE III table.
  int32_t Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // The record count from the header, read again; -1 closed, -2 read error.
  int32_t RecordCount();
  const std::vector<TagDbfField>& Fields() const { return fields_; }
  // The raw bytes of a field (zero bytes read as blanks): the column index;
  // -1 bad column; -2 record unreadable; -4 row outside the records.
  int32_t Read(int32_t col, int32_t row, std::string& out);
  // Writes a field; row -1 appends a record. The new row number when
  // appending, else the column index; -1 bad column; -2 the record could
  // not be read; -3 a write failed; -4 no such row.
  int32_t Write(int32_t col, int32_t row, const std::string& value);

 private:
  int32_t ReadRecord(int32_t row);
  // Record count and last-update date back into the header.
  bool WriteHeader(int32_t count);
  long RecordOffset(int32_t row) const { return headerLength_ + static_cast<long>(recordLength_) * (row - 1); }

  FILE* file_ = nullptr;
  unsigned char header_[32] = {};
  int32_t headerLength_ = 0;
  int32_t recordLength_ = 0;
  std::vector<TagDbfField> fields_;
  std::string record_;  // the record buffer, blanks until a record is read
};

class TagDbfData final : public TagDataSet {
 public:
  explicit TagDbfData(const std::string& path);

  // Opens another table file, named by the statement text: 0, -5, -7.
  int32_t ExecSql(const std::string& sql) override;
  int32_t GetRows() override { return dbf_.RecordCount(); }
  int32_t GetCols() override { return static_cast<int32_t>(dbf_.Fields().size()); }
  int32_t GetColName(int32_t col, std::string& name) override;
  int32_t GetColIndex(const std::string& name) override;
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override;
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override;
  int32_t SetVarByName(const std::string& value, const std::string& name, int32_t row) override;
  int32_t SetVar(const std::string& value, int32_t col, int32_t row) override;
  void Disconnect() override { dbf_.Close(); }

 private:
  // The index of a field named exactly so, or -1.
  int32_t ExactColumn(const std::string& name) const;

  TagDbf dbf_;
};

}  // namespace vz
