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
  // general rules have to decide. Inline: it is most of what a counting
  // loop does.
  bool RunIntegers() const {
    if (targetKey || !left || !right || left->type() != kInt || right->type() != kInt) return false;
    int64_t a = left->intField(), b = right->intField();
    int64_t v;
    switch (op) {
      case kOpAdd: v = a + b; break;
      case kOpSub: v = a - b; break;
      case kOpMul: v = a * b; break;
      // Division and remainder by zero leave the target unchanged.
      case kOpDiv:
        if (b == 0) return true;
        v = a / b;
        break;
      case kOpMod:
        if (b == 0) return true;
        v = a % b;
        break;
      case kOpEq: v = a == b; break;
      case kOpNe: v = a != b; break;
      case kOpGt: v = a > b; break;
      case kOpLt: v = a < b; break;
      case kOpGe: v = a >= b; break;
      case kOpLe: v = a <= b; break;
      case kOpLogAnd: v = a != 0 && b != 0; break;
      case kOpLogOr: v = a != 0 || b != 0; break;
      case kOpAnd: v = a & b; break;
      case kOpOr: v = a | b; break;
      case kOpXor: v = a ^ b; break;
      default: return false;
    }
    // 32-bit wrapping, as the integer registers of the original do.
    target->SetInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  void RunAny() const;
};

class TagCalculate final : public TagOper {
 public:
  // left is absent (nullptr) for a unary operator; right is absent for an assignment.
  TagCalculate(char op, TagVar* left, TagVar* right, TagVar* target, TagVar* targetKey);
  int32_t run() override {
    calc.Run();
    return 0;
  }

  TagCalcStep calc;
};

class TagExpre final : public TagOper {
 public:
  explicit TagExpre(std::vector<TagCalcStep> steps);
  // Runs the steps in order; returns their count.
  int32_t run() override { return RunSteps(); }
  int32_t RunSteps() const {
    for (const TagCalcStep& s : steps_) s.Run();
    return static_cast<int32_t>(steps_.size());
  }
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
