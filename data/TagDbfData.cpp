/*
 * Reads and writes the records of a table file in place through one open FILE. Open takes the
 * record layout from the header and the field descriptors; Read and Write then compute a record's
 * position, load it into the shared buffer record_ and cut out or replace one field there. The
 * header's record count is fetched again for each access and decides which rows exist. The data
 * set class on top adds column lookup by name and treats statement text as the path of the next
 * table to open.
 */
#include "data/TagDbfData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/LocalPath.h"

namespace vz {

namespace {

constexpr int kDescriptorBytes = 32;
constexpr size_t kMaxValueChars = 1000;  // longer values leave the field alone
constexpr unsigned char kEndOfFile = 0x1A;

// Low byte first. The top byte is cast before the shift because 0x80 and above would otherwise
// move into the sign bit of an int.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// ---- TagDbf ----

int32_t TagDbf::Open(const std::string& path) {
  Close();
  file_ = std::fopen(LocalPath(path).c_str(), "r+b");
  if (!file_ || std::fread(header_, 1, sizeof header_, file_) != sizeof header_) {
    Close();
    return -5;
  }
  if (header_[0] != 0x03 && header_[0] != 0x83) {
    Close();
    return -7;
  }
  headerLength_ = Le16(header_ + 8);
  recordLength_ = Le16(header_ + 10);
  // The header length covers the 32-byte header, the descriptors and a short terminator: 97 bytes
  // give 96 / 32 - 1 = 2 fields.
  int32_t count = (headerLength_ - 1) / kDescriptorBytes - 1;
  int32_t offset = 1;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char d[kDescriptorBytes];
    // A short read ends the list but not the open: the fields found so far stay usable and the
    // result is still 0.
    if (std::fread(d, 1, sizeof d, file_) != sizeof d) break;
    TagDbfField f;
    f.name.assign(reinterpret_cast<const char*>(d), ::strnlen(reinterpret_cast<const char*>(d), 10));
    f.type = static_cast<char>(d[11]);
    f.width = d[16];
    f.offset = offset;
    // A field that reaches past the record would read beyond it: the table is damaged.
    if (offset + f.width > recordLength_) break;
    offset += f.width;
    fields_.push_back(std::move(f));
  }
  record_.assign(static_cast<size_t>(std::max(recordLength_, 1)), ' ');
  return 0;
}

void TagDbf::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  fields_.clear();
}

int32_t TagDbf::RecordCount() {
  if (!file_) return -1;
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fread(header_, 1, sizeof header_, file_) != sizeof header_) {
    return -2;
  }
  return static_cast<int32_t>(std::min<uint32_t>(Le32(header_ + 4), INT32_MAX));
}

int32_t TagDbf::ReadRecord(int32_t row) {
  int32_t count = RecordCount();
  if (count < 0) return -2;
  if (row < 1 || row > count) return -4;
  record_.assign(static_cast<size_t>(recordLength_), ' ');
  // With a 97-byte header and 21-byte records, row 3 starts at 97 + 21 * 2 = 139.
  if (std::fseek(file_, RecordOffset(row), SEEK_SET) != 0 ||
      std::fread(record_.data(), 1, record_.size(), file_) != record_.size()) {
    return -2;
  }
  std::replace(record_.begin(), record_.end(), '\0', ' ');
  return 0;
}

int32_t TagDbf::Read(int32_t col, int32_t row, std::string& out) {
  out.clear();
  if (col < 0 || col >= static_cast<int32_t>(fields_.size())) return -1;
  if (int32_t r = ReadRecord(row); r < 0) return r;
  const TagDbfField& f = fields_[col];
  // Open dropped fields that reach past the record, so offset and width lie inside the buffer.
  // Padding blanks are returned with the value.
  out = record_.substr(f.offset, f.width);
  return col;
}

int32_t TagDbf::Write(int32_t col, int32_t row, const std::string& value) {
  if (!file_ || col < 0 || col >= static_cast<int32_t>(fields_.size())) return -1;
  // Row 0 and rows below -1 name no record; writing them would overwrite the header.
  if (row == 0 || row < -1) return -4;
  // The whole record is written back below, so an existing one is loaded first to keep its other
  // fields. An append starts from what record_ holds at that moment.
  if (row > 0) {
    int32_t r = ReadRecord(row);
    if (r < 0) return r == -4 ? -4 : -2;
  }
  const TagDbfField& f = fields_[col];
  // An overlong value does not fail the call: the record is written with this field unchanged.
  if (value.size() <= kMaxValueChars) {
    std::string cell = value.substr(0, f.width);
    // In a field of width 6, "42" becomes four blanks and "42", while "1234567" has already been
    // cut to "123456".
    cell.insert(0, f.width - cell.size(), ' ');
    record_.replace(f.offset, f.width, cell);
  }
  int32_t count = RecordCount();
  if (count < 0 || (row == -1 && count == INT32_MAX)) return -3;
  int32_t target = row == -1 ? count + 1 : row;
  if (std::fseek(file_, RecordOffset(target), SEEK_SET) != 0 ||
      std::fwrite(record_.data(), 1, record_.size(), file_) != record_.size()) {
    return -3;
  }
  // The appended record begins where the old end mark stood, right after the last record, so a new
  // mark has to follow it. The file position is already there after the write.
  if (row == -1 && std::fputc(kEndOfFile, file_) == EOF) return -3;
  // The header comes last, so the count is raised only once the record was accepted. Appending to
  // 5 records stores 6; rewriting row 2 leaves 5.
  if (!WriteHeader(std::max(count, target))) return -3;
  return row == -1 ? target : col;
}

bool TagDbf::WriteHeader(int32_t count) {
  time_t now = std::time(nullptr);
  tm t{};
  ::localtime_r(&now, &t);
  // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0 and needs the 1
  // added.
  header_[1] = static_cast<unsigned char>(t.tm_year);
  header_[2] = static_cast<unsigned char>(t.tm_mon + 1);
  header_[3] = static_cast<unsigned char>(t.tm_mday);
  for (int i = 0; i < 4; ++i) header_[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(count) >> (8 * i));
  // Only the first 8 bytes change: type, date and count. The flush also pushes out the record
  // written before.
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header_, 1, 8, file_) == 8 && std::fflush(file_) == 0;
}

// ---- TagDbfData ----

TagDbfData::TagDbfData(const std::string& path) {
  logName = path;
  status = dbf_.Open(path);
}

int32_t TagDbfData::ExecSql(const std::string& sql) { return dbf_.Open(sql); }

int32_t TagDbfData::GetColName(int32_t col, std::string& name) {
  name.clear();
  if (col < 0 || col >= GetCols()) return -1;
  name = dbf_.Fields()[col].name;
  return col;
}

int32_t TagDbfData::GetColIndex(const std::string& name) {
  const auto& fields = dbf_.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (SameColumnName(fields[i].name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Unlike GetColIndex this respects case: for a column NAME, reading or writing by "Name" gets -1
// here, which Read and Write then reject as a bad column.
int32_t TagDbfData::ExactColumn(const std::string& name) const {
  const auto& fields = dbf_.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TagDbfData::GetVarByName(std::string& out, const std::string& name, int32_t row) {
  return dbf_.Read(ExactColumn(name), row, out);
}

int32_t TagDbfData::GetVar(std::string& out, int32_t col, int32_t row) { return dbf_.Read(col, row, out); }

int32_t TagDbfData::SetVarByName(const std::string& value, const std::string& name, int32_t row) {
  return dbf_.Write(ExactColumn(name), row, value);
}

int32_t TagDbfData::SetVar(const std::string& value, int32_t col, int32_t row) {
  return dbf_.Write(col, row, value);
}

}  // namespace vz
