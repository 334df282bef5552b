// The one table of expression operators: their text, the code a compiled
// step carries, their precedence level and how many operands they take.
// The tokenizer, the one-operator splitter and the precedence parser all
// read this table, so an operator is spelled in exactly one place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "engine/TagCalculate.h"

namespace vz {

struct TagOperatorRow {
  std::string_view text;
  char code;     // the step's operator code (CalcOp); punctuation: the character itself
  int8_t level;  // binary precedence level, 0 lowest; -1 for the others
  int8_t arity;  // 2 binary, 1 prefix, 0 punctuation (brackets, comma)
};

// Binary operators from the lowest precedence level up; each level is
// left-associative. A single '=' compares like "==" (the tokenizer rewrites
// it with a warning, the splitter accepts it as is).
inline constexpr TagOperatorRow kOperatorTable[] = {
    {"||", kOpLogOr, 0, 2}, {"&&", kOpLogAnd, 0, 2},
    {"&", kOpAnd, 1, 2},    {"^", kOpXor, 1, 2},    {"|", kOpOr, 1, 2},
    {"==", kOpEq, 2, 2},    {">", kOpGt, 2, 2},     {"<", kOpLt, 2, 2},
    {">=", kOpGe, 2, 2},    {"<=", kOpLe, 2, 2},    {"!=", kOpNe, 2, 2},
    {"=", kOpEq, 2, 2},
    {"<<", kOpShl, 3, 2},   {">>", kOpShr, 3, 2},
    {"+", kOpAdd, 4, 2},    {"-", kOpSub, 4, 2},
    {"*", kOpMul, 5, 2},    {"/", kOpDiv, 5, 2},    {"%", kOpMod, 5, 2},
    // Prefix operators: a prefix '+' only copies its operand.
    {"+", kOpAssign, -1, 1}, {"-", kOpSub, -1, 1},  {"~", kOpCompl, -1, 1}, {"!", kOpNot, -1, 1},
    {"(", '(', -1, 0},      {")", ')', -1, 0},      {"[", kOpIndex, -1, 0}, {"]", ']', -1, 0},
    {",", ',', -1, 0},
};

inline constexpr int kBinaryLevels = 6;

// Length of the operator that starts at text[i] (the longest one written
// there), 0 when none does.
constexpr size_t OperatorLength(std::string_view text, size_t i) {
  size_t longest = 0;
  for (const TagOperatorRow& row : kOperatorTable) {
    if (row.text.size() > longest && text.substr(i < text.size() ? i : text.size()).starts_with(row.text)) {
      longest = row.text.size();
    }
  }
  return longest;
}

// Index in kOperatorTable of text as an operator of this arity, -1 when
// there is none. (An index rather than a pointer: GCC's sanitizer builds
// cannot test a table pointer for null in a constant expression.)
constexpr int OperatorIndex(std::string_view text, int arity) {
  for (size_t i = 0; i < std::size(kOperatorTable); ++i) {
    if (kOperatorTable[i].arity == arity && kOperatorTable[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

// The row of text as an operator of this arity, nullptr when there is none.
inline const TagOperatorRow* FindOperator(std::string_view text, int arity) {
  int i = OperatorIndex(text, arity);
  return i < 0 ? nullptr : &kOperatorTable[i];
}

// The code a one-operator step gets for the operator text: binary codes, and
// punctuation standing for itself.
constexpr char OperatorCode(std::string_view text) {
  int i = OperatorIndex(text, 2);
  if (i < 0) i = OperatorIndex(text, 0);
  if (i >= 0) return kOperatorTable[i].code;
  return text.empty() ? char(kOpAssign) : text[0];
}

static_assert(OperatorLength(">=1", 0) == 2 && OperatorLength("> =", 0) == 1 && OperatorLength("a", 0) == 0);
static_assert(OperatorCode("<<") == kOpShl && OperatorCode("=") == kOpEq && OperatorCode("!=") == kOpNe);

}  // namespace vz
