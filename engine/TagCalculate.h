// Expression operations: one operator (TagCalculate), an ordered list of
// steps (TagExpre) and a chain of additions (TagMulPlus).
//
// Operand and target variables are named by their place in the running
// instance's frame (TagRef); the steps belong to the operation that holds
// them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

class TagCall;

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
  TagRef left;   // absent for a unary operator
  TagRef right;  // absent for an assignment
  TagRef target;
  TagRef targetKey;
  // The operator when the integer path can apply (two operands into a
  // plain variable), else kOpAssign, which has none: noted by Prepare once
  // the step is final, so that a run tests only the operands' types.
  char intOp = kOpAssign;

  void Prepare() { intOp = targetKey || !left || !right ? char(kOpAssign) : op; }
  // Runs the step on the frame based at base.
  void Run(const TagVar* base) const {
    if (!RunIntegers(base)) RunAny(base);
  }
  bool Touches(TagRef v) const { return left == v || right == v || target == v || targetKey == v; }
  void VisitRefs(const TagRefVisitor& visit) {
    for (TagRef* r : {&left, &right, &target, &targetKey}) visit(*r);
  }

 private:
  // The common case of two integers into a plain variable; false when the
  // general rules have to decide. Inline: it is most of what a counting
  // loop does.
  bool RunIntegers(const TagVar* base) const {
    if (intOp == kOpAssign) return false;
    const TagVar& l = left.In(base);
    const TagVar& r = right.In(base);
    if (l.type() != kInt || r.type() != kInt) return false;
    int64_t a = l.intField(), b = r.intField();
    int64_t v;
    switch (intOp) {
      case kOpAdd: v = a + b; break;
      case kOpSub: v = a - b; break;
      case kOpMul: v = a * b; break;
      // Division and remainder by zero leave the target unchanged. Both
      // operands are 32-bit, so a 32-bit divide (much the cheaper) gives
      // the same result but for INT_MIN / -1, which it cannot hold: by -1
      // the quotient is the wrapped negation and the remainder 0.
      case kOpDiv:
        if (b == 0) return true;
        v = b == -1 ? -a : static_cast<int32_t>(a) / static_cast<int32_t>(b);
        break;
      case kOpMod:
        if (b == 0) return true;
        v = b == -1 ? 0 : static_cast<int32_t>(a) % static_cast<int32_t>(b);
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
    // 32-bit wrapping: the language's integers are 32 bits wide.
    target.In(base).SetInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  void RunAny(const TagVar* base) const;
};

// dst := left op right by the general rules of the operator (left absent
// for a unary operator, right for an assignment), for code that computes
// outside a script's operations.
void ComputeInto(TagVar& dst, char op, const TagVar* left, const TagVar* right);

// A statement of a loop's calm body: a calculation's steps, run without
// the operation's own call, or a call of a function whose body runs calmly.
struct TagCalmStatement {
  TagOper* op;
  const TagCalcStep* first;
  const TagCalcStep* end;
  TagCall* call = nullptr;

  void Run(const TagVar* base) const {
    for (const TagCalcStep* s = first; s != end; ++s) s->Run(base);
  }
  // A calculation's result, as its operation returns it.
  int32_t Result() const { return op->runCode == kRunCalc ? 0 : static_cast<int32_t>(end - first); }
};

class TagCalculate final : public TagOper {
 public:
  // left is absent (nullptr) for a unary operator; right is absent for an assignment.
  TagCalculate(char op, TagVar* left, TagVar* right, TagVar* target, TagVar* targetKey);
  int32_t run() override { return Run(tExec.base); }
  int32_t Run(const TagVar* base) const {
    calc.Run(base);
    return 0;
  }
  TagCalmStatement AsCalmStatement() { return {this, &calc, &calc + 1}; }
  void VisitRefs(const TagRefVisitor& visit) override;

  TagCalcStep calc;
};

class TagExpre final : public TagOper {
 public:
  explicit TagExpre(std::vector<TagCalcStep> steps);
  // Runs the steps in order; returns their count.
  int32_t run() override { return RunSteps(tExec.base); }
  int32_t RunSteps(const TagVar* base) const {
    for (const TagCalcStep& s : steps_) s.Run(base);
    return static_cast<int32_t>(steps_.size());
  }
  // The variable the last step writes (the compiler makes one step at least).
  TagVar& Result(const TagVar* base) const { return steps_.back().target.In(base); }
  bool Touches(TagRef v) const;
  size_t size() const { return steps_.size(); }
  const TagCalcStep& step(size_t i) const { return steps_[i]; }
  TagCalmStatement AsCalmStatement() { return {this, steps_.data(), steps_.data() + steps_.size()}; }
  void VisitRefs(const TagRefVisitor& visit) override;

 private:
  std::vector<TagCalcStep> steps_;
};

class TagMulPlus final : public TagOper {
 public:
  static constexpr size_t kMaxOperands = 40;
  TagMulPlus(const std::vector<TagVar*>& operands, TagVar* target, TagVar* targetKey);
  // Adds the operands left to right into the target; -1 with fewer than 3.
  int32_t run() override;
  void VisitRefs(const TagRefVisitor& visit) override;

  std::vector<TagRef> operands;
  TagRef target;
  TagRef targetKey;
};

}  // namespace vz
