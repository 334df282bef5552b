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

// The operators of the integer path, numbered densely so that a step
// dispatches on them without a range check.
enum TagIntOp : uint8_t {
  kIntNone, kIntAdd, kIntSub, kIntMul, kIntDiv, kIntMod, kIntEq, kIntNe, kIntGt, kIntLt, kIntGe, kIntLe,
  kIntLogAnd, kIntLogOr, kIntAnd, kIntOr, kIntXor,
};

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
  // plain variable that is no constant), else kIntNone: noted by Prepare
  // once the step is final (and its variables are those of the flow that
  // is compiled), so that a run tests only the operands' types.
  TagIntOp intOp = kIntNone;
  // The same for a step that writes a dictionary entry (d[k] = a op b),
  // which finds its entry first.
  TagIntOp keyedIntOp = kIntNone;

  void Prepare();
  // Runs the step on the frame based at base.
  void Run(const TagVar* base) const {
    if (!RunIntegers(base)) RunAny(base);
  }
  // Runs the step; whether its target then holds a true value (a loop's
  // test, taken from the integer path's result where it applies).
  bool RunAndTest(const TagVar* base) const {
    int32_t v;
    if (ComputeIntegers(intOp, base, v) == IntPath::kComputed) {
      target.In(base).SetIntOfVariable(v);
      return v != 0;
    }
    Run(base);
    return target.In(base).IsTrue();
  }
  bool Touches(TagRef v) const { return Reads(v) || target == v; }
  bool Reads(TagRef v) const { return left == v || right == v || targetKey == v; }
  void VisitRefs(const TagRefVisitor& visit) {
    for (TagRef* r : {&left, &right, &target, &targetKey}) visit(*r);
  }

 private:
  // What the integer path does with the step's operands.
  enum class IntPath : uint8_t { kNotApplied, kUnchanged, kComputed };
  // v := left op right when op is an integer path (intOp or keyedIntOp) and
  // both operands are integers: kComputed, or kUnchanged where the target
  // stays as it is (a division by zero); kNotApplied when the general rules
  // have to decide.
  [[gnu::always_inline]] IntPath ComputeIntegers(TagIntOp op, const TagVar* base, int32_t& v) const {
    if (op == kIntNone) return IntPath::kNotApplied;
    const TagVar& l = left.In(base);
    const TagVar& r = right.In(base);
    if (l.type() != kInt || r.type() != kInt) return IntPath::kNotApplied;
    return ComputeInt(op, l.intField(), r.intField(), v) ? IntPath::kComputed : IntPath::kUnchanged;
  }
  // The common case of two integers into a plain variable; false when the
  // general rules have to decide. Inline: it is most of what a counting
  // loop does.
  bool RunIntegers(const TagVar* base) const {
    int32_t v;
    IntPath path = ComputeIntegers(intOp, base, v);
    if (path == IntPath::kComputed) target.In(base).SetIntOfVariable(v);
    return path != IntPath::kNotApplied;
  }
  // v := a op b by the rules of 32-bit integers; false when the target is
  // to stay unchanged (a division or remainder by zero).
  [[gnu::always_inline]] static bool ComputeInt(TagIntOp op, int64_t a, int64_t b, int32_t& v) {
    int64_t wide;
    switch (op) {
      case kIntAdd: wide = a + b; break;
      case kIntSub: wide = a - b; break;
      case kIntMul: wide = a * b; break;
      // Both operands are 32-bit, so a 32-bit divide (much the cheaper)
      // gives the same result but for INT_MIN / -1, which it cannot hold: by
      // -1 the quotient is the wrapped negation and the remainder 0.
      case kIntDiv:
        if (b == 0) return false;
        wide = b == -1 ? -a : static_cast<int32_t>(a) / static_cast<int32_t>(b);
        break;
      case kIntMod:
        if (b == 0) return false;
        wide = b == -1 ? 0 : static_cast<int32_t>(a) % static_cast<int32_t>(b);
        break;
      case kIntEq: wide = a == b; break;
      case kIntNe: wide = a != b; break;
      case kIntGt: wide = a > b; break;
      case kIntLt: wide = a < b; break;
      case kIntGe: wide = a >= b; break;
      case kIntLe: wide = a <= b; break;
      case kIntLogAnd: wide = a != 0 && b != 0; break;
      case kIntLogOr: wide = a != 0 || b != 0; break;
      case kIntAnd: wide = a & b; break;
      case kIntOr: wide = a | b; break;
      case kIntXor: wide = a ^ b; break;
      default: __builtin_unreachable();
    }
    // 32-bit wrapping: the language's integers are 32 bits wide.
    v = static_cast<int32_t>(static_cast<uint32_t>(wide));
    return true;
  }
  void RunAny(const TagVar* base) const;
  // RunAny for a step into a dictionary entry, and for one that reads an entry into dst.
  void RunIntoEntry(const TagVar* base) const;
  void RunEntryRead(TagVar& dst, const TagVar* base) const;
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

  // A calculation has one step at least.
  void Run(const TagVar* base) const {
    const TagCalcStep* s = first;
    do {
      s->Run(base);
    } while (++s != end);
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
  // Runs the steps; whether the result is true (see TagCalcStep::RunAndTest).
  bool RunAndTest(const TagVar* base) const {
    const TagCalcStep* last = &steps_.back();
    for (const TagCalcStep* s = steps_.data(); s != last; ++s) s->Run(base);
    return last->RunAndTest(base);
  }
  // The variable the last step writes (the compiler makes one step at least).
  TagVar& Result(const TagVar* base) const { return steps_.back().target.In(base); }
  bool Touches(TagRef v) const;
  bool Reads(TagRef v) const;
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
