// The table of statement keywords and built-in functions.
//
// A row's position is its identity: the compiler builds the operation class
// registered for that position, the kind letter tells the run loop where the
// result goes, and the argument count is checked at compile time. The table
// is built at compile time and read by every load thread without a lock.
#pragma once
#include <cstdint>
#include <string_view>

namespace vz {

// Upper bound of the table's size: the built-in factory table has this many slots.
inline constexpr int kMaxKeywordRows = 512;

struct TagKeywordRow {
  char name[28];     // leading text of the statement, "Play(" for a built-in
  char kind;         // kind letter
  int32_t category;  // documentation only
  int32_t argCount;  // -1: no argument list; n: exactly n arguments
  int32_t nameLen;   // length of name
  int16_t position;  // index in the table
};

// Positions of the rows the compiler and interpreter treat specially.
enum KeywordPos : int16_t {
  kRowElseIf = 0, kRowIf = 1, kRowElse = 2, kRowOpen = 3, kRowClose = 4, kRowWhile = 5,
  kRowSwitch = 6, kRowCase = 7, kRowDefault = 8, kRowBreak = 9, kRowContinue = 10,
  kRowCloseHandler = 11, kRowFunction = 12, kRowReturn = 13, kRowInclude = 14, kRowFor = 15,
  kRowConst = 16, kRowIsSysQuit = 17, kRowExit = 18, kRowOnDisconn = 19, kRowOnSysQuit = 20,
  kRowAssert = 21, kRowStartTimer = 22, kRowStopTimer = 23,
  // User functions may not take the name of a row from here on.
  kRowFirstBuiltin = 24,
};

class TagKeyword {
 public:
  static const TagKeyword& Table();

  int32_t Count() const { return count_; }
  const TagKeywordRow& Row(int pos) const { return rows_[pos]; }

  // The row the statement text starts with, or nullptr; consumed receives
  // the number of characters scanned in every case.
  const TagKeywordRow* Recognise(std::string_view text, int* consumed) const;
  // Exact match of "Name(" among the built-in rows.
  const TagKeywordRow* FindBuiltin(std::string_view nameWithParen) const;
  // Position of the row with exactly this name, or -1.
  int Position(std::string_view name) const;

 private:
  TagKeyword();
  const TagKeywordRow* Match(std::string_view key) const;

  const TagKeywordRow* rows_;
  int32_t count_ = 0;
};

}  // namespace vz
