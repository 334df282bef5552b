// Expression operations: one operator (TagCalculate), an ordered list of
// steps (TagExpre) and a chain of additions (TagMulPlus).
//
// Operand and target variables belong to the script that compiled the
// expression; the steps belong to the operation that holds them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

// Operator codes.
enum CalcOp : char {
  kOpAssign = 0, kOpAdd = '+', kOpSub = '-', kOpMul = '*', kOpDiv = '/', kOpMod = '%',
  kOpAnd = '&', kOpOr = '|', kOpXor = '^', kOpShl = 'L', kOpShr = 'R', kOpEq = '=',
  kOpNe = '#', kOpGt = '>', kOpLt = '<', kOpGe = 'g', kOpLe = 'l', kOpLogAnd = 'a',
  kOpLogOr = 'o', kOpNot = '!', kOpCompl = '~', kOpIndex = '[',
};

// Value rules shared by the operators, switch and case.
bool VarEqual(const TagVar& a, const TagVar& b);
bool VarGreater(const TagVar& a, const TagVar& b);
// dst := a op b; dst may be a or b.
void VarAdd(TagVar& dst, const TagVar& a, const TagVar& b);

// One operator applied to variables: target (its entry targetKey when
// given) := left op right. A plain record, so that an expression's steps lie
// side by side and run without a virtual call each.
struct TagCalcStep {
  char op = kOpAssign;
  TagVar* left = nullptr;   // absent for a unary operator
  TagVar* right = nullptr;  // absent for an assignment
  TagVar* target = nullptr;
  TagVar* targetKey = nullptr;

  void Run() const {
    if (!RunIntegers()) RunAny();
  }

 private:
  // The common case of two integers into a plain variable; false when the
  // general rules have to decide.
  bool RunIntegers() const;
  void RunAny() const;
};

class TagCalculate final : public TagOper {
 public:
  // left is absent (nullptr) for a unary operator; right is absent for an assignment.
  TagCalculate(char op, TagVar* left, TagVar* right, TagVar* target, TagVar* targetKey);
  int32_t run() override;

  TagCalcStep calc;
};

class TagExpre final : public TagOper {
 public:
  explicit TagExpre(std::vector<TagCalcStep> steps);
  // Runs the steps in order; returns their count.
  int32_t run() override;
  TagVar* result() const { return steps_.empty() ? nullptr : steps_.back().target; }
  size_t size() const { return steps_.size(); }
  const TagCalcStep& step(size_t i) const { return steps_[i]; }

 private:
  std::vector<TagCalcStep> steps_;
};

class TagMulPlus final : public TagOper {
 public:
  static constexpr size_t kMaxOperands = 40;
  TagMulPlus(std::vector<TagVar*> operands, TagVar* target, TagVar* targetKey);
  // Adds the operands left to right into the target; -1 with fewer than 3.
  int32_t run() override;

  std::vector<TagVar*> operands;
  TagVar* target;
  TagVar* targetKey;
};

}  // namespace vz
