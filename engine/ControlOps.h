// The control operations of the language: conditions, loops, switches,
// blocks, jumps, user-function calls and returns.
//
// They are created by the compiler and owned by their program; the run
// loops run them on the frame of the instance that runs (see TagRef.h).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/TagCalculate.h"
#include "engine/TagOper.h"
#include "engine/TagRunState.h"

namespace vz {

class TagTelBasic;
class TagWakeEvent;
struct TagProgram;

// Runs the init or step part of a for loop (a calculation, an addition
// chain or an expression) on the frame based at base.
void RunLoopPart(TagOper& part, const TagVar* base);

// A control statement's way out: where the flow goes once the construct is
// done (set when the line after the construct is compiled; nullptr at the
// end of a flow).
class TagControl : public TagOper {
 public:
  TagOper* exit = nullptr;
};

class TagIf final : public TagControl {
 public:
  explicit TagIf(std::unique_ptr<TagExpre> condition) : condition(std::move(condition)) { runCode = kRunIf; }
  int32_t run() override { return Run(tExec.base); }
  TagOper* next() override { return Next(tExec.base); }
  int32_t Run(const TagVar* base) const {
    condition->RunSteps(base);
    return 0;
  }
  TagOper* Next(const TagVar* base) const;
  bool Holds(const TagVar* base) const { return condition->Result(base).IsTrue(); }
  void VisitRefs(const TagRefVisitor& visit) override;

  std::unique_ptr<TagExpre> condition;
  TagOper* thenTarget = nullptr;
  TagOper* elseTarget = nullptr;
  std::vector<TagIf*> elseIfs;
  TagIf* owner = nullptr;  // for an else-if: its if
};

// else, default, '{' and the targets nothing runs through.
class TagNull : public TagControl {
 public:
  TagNull() { runCode = kRunNull; }
  // Final: the run loops follow kRunNull to the successor without a call.
  int32_t run() final { return 0; }
  TagOper* next() final { return successor; }
};

class TagCase final : public TagNull {
 public:
  explicit TagCase(TagVar* value) : value(TagRef::To(value)) {}
  void VisitRefs(const TagRefVisitor& visit) override;
  TagRef value;
};

class TagWhile : public TagControl {
 public:
  // Makes the loop start afresh when it runs next; its way out. run is the
  // run state of the flow that runs the loop.
  TagOper* Leave(TagRunState& run) const {
    State(run).freshStart = true;
    return exit;
  }
  void VisitRefs(const TagRefVisitor& visit) override;

  std::unique_ptr<TagExpre> condition;
  TagOper* body = nullptr;
  int32_t slot = -1;  // the loop's record in its flow's TagRunState::loops

  // The loop's record; a caller may keep it only while nothing can compile
  // into the flow (see TagRunState::loops).
  TagLoopRun& State(TagRunState& run) const { return run.loops[static_cast<size_t>(slot)]; }

 protected:
  // True when the loop is entered from above (no previous operation, or one
  // with a lower position) or was left before; clears the note that it was left.
  bool StartsAfresh(TagLoopRun& state, const TagRunState& run) const {
    bool fresh = state.freshStart || run.previousPos < position;
    state.freshStart = false;
    return fresh;
  }
};

class TagForWhile final : public TagWhile {
 public:
  TagForWhile(std::unique_ptr<TagExpre> cond, std::unique_ptr<TagOper> init, std::unique_ptr<TagOper> step);
  int32_t run() override;
  TagOper* next() override;
  // Inline: the run loops take a loop's test on every round.
  int32_t Run(const TagVar* base, TagRunState& run) const {
    TagLoopRun& state = State(run);
    state.holds = StartsAfresh(state, run) ? FirstRound(base) : NextRound(base);
    return 0;
  }
  // The step and test of a round after the first, for a caller that knows
  // the loop was neither entered from above nor left since (its calm
  // rounds) and holds its record; whether the test holds.
  bool RunNextRound(const TagVar* base, TagLoopRun& state) const { return state.holds = NextRound(base); }
  TagOper* Next(TagRunState& run) const { return State(run).holds ? body : Leave(run); }
  void VisitRefs(const TagRefVisitor& visit) override;

  std::unique_ptr<TagOper> init, step;
  // The statements of a braced body made of plain calculations only, in
  // order (empty for any other body): such rounds run back to back while
  // the line is calm (see the run loop).
  std::vector<TagCalmStatement> calmBody;

 private:
  // Out of line: the run loops inline Run(), and a loop starts far less
  // often than it goes round.
  bool FirstRound(const TagVar* base) const;
  bool NextRound(const TagVar* base) const {
    if (step) RunLoopPart(*step, base);
    return Test(base);
  }
  bool Test(const TagVar* base) const { return condition->RunAndTest(base); }
};

class TagForIn final : public TagWhile {
 public:
  TagForIn(TagVar* loopVar, TagVar* source) : loopVar(TagRef::To(loopVar)), source(TagRef::To(source)) {}
  int32_t run() override;
  TagOper* next() override;
  void VisitRefs(const TagRefVisitor& visit) override;

  TagRef loopVar;
  TagRef source;

 private:
  // Takes what the loop goes over; -1 when it is neither a text nor a dictionary.
  int32_t Start(TagLoopRun& state, const TagVar& over) const;
};

class TagSwitch final : public TagControl {
 public:
  explicit TagSwitch(TagVar* value) : value(TagRef::To(value)) {}
  int32_t run() override { return 0; }
  TagOper* next() override;
  void VisitRefs(const TagRefVisitor& visit) override;

  TagRef value;
  std::vector<TagRef> caseValues;
  std::vector<TagOper*> caseTargets;
  TagOper* defaultTarget = nullptr;
};

// '}': back to its loop, or out of its construct.
class TagEnd final : public TagOper {
 public:
  TagEnd() { runCode = kRunEnd; }
  int32_t run() override { return 0; }
  TagOper* next() override {
    if (!control) return successor;
    // A block's control statement is an if, else-if, else, loop or switch.
    if (control->kind == 'w') return control;
    return static_cast<TagControl*>(control)->exit;
  }
};

class TagBreak final : public TagOper {
 public:
  int32_t run() override { return 0; }
  TagOper* next() override;
};

class TagContinue final : public TagOper {
 public:
  int32_t run() override { return 0; }
  TagOper* next() override { return partner; }
};

// A call of a user function: copy-in, run, copy-out.
class TagCall final : public TagOper {
 public:
  TagCall(TagVar* function, TagTelBasic& compiledIn, const std::vector<TagVar*>& args);
  int32_t run() override { return Call(tExec.base, *tExec.flow, nullptr, 0); }
  // The call by `caller`, the flow that runs it, on the frame based at base.
  // A call from a calm run loop gives the line's wake event and the loop's
  // mark: while the event shows no signal after it, the function's
  // statements run without the looks a stepped statement takes.
  int32_t Call(const TagVar* base, TagTelBasic& caller, const TagWakeEvent* calmWake, uint64_t calmMark) const;
  int32_t RunCalmly(const TagVar* base, TagTelBasic& caller, const TagWakeEvent& wake, uint64_t mark) const {
    return Call(base, caller, &wake, mark);
  }
  // Whether the call names a function by its own name whose body runs
  // calmly (see TagProgram::bodyRunsCalmly); false for any other call.
  bool CallsCalmFunction() const;
  // Runs function f for caller with the arguments args (count of them,
  // copied into its parameters and back), its result into callerRetVal:
  // what a call does once its variables are found; `at` names the call in
  // the run log. Returns the function's result as an integer, -1 when the
  // calls nest too deep, -2 when the argument count differs.
  static int32_t Invoke(TagTelBasic& caller, TagTelBasic* f, TagVar* const* args, size_t count, TagVar& callerRetVal,
                        const TagOper& at, const TagWakeEvent* calmWake = nullptr, uint64_t calmMark = 0);
  void VisitRefs(const TagRefVisitor& visit) override;

  TagRef function;
  std::vector<TagRef> argVars;

 private:
  TagRef callerRetVal_;  // the _retVal of the flow compiled into, which takes the function's
  // The program of the function a constant names (a call by the function's
  // own name), read for its calm body once its definition has ended.
  const TagProgram* callee_ = nullptr;
  // The call gives that function as many arguments as it has parameters
  // (the constant never names another): a run need not count them again.
  bool countMatches_ = false;
};

// return(value). The expression of `return(a + b)` belongs to the return
// itself instead of being an argument run by the step before it: the
// return is one operation whose result goes straight into the flow's slot.
class TagReturn final : public TagOper {
 public:
  TagReturn(TagVar* value, TagVar* flowRetVal, std::unique_ptr<TagExpre> expression)
      : value(TagRef::To(value)), flowRetVal(TagRef::To(flowRetVal)), expression(std::move(expression)) {
    runCode = kRunReturn;
  }
  int32_t run() override { return Run(tExec.base); }
  int32_t Run(const TagVar* base) const {
    if (expression) expression->RunSteps(base);
    TagVar& ret = flowRetVal.In(base);
    // An expression computes into the flow's _retVal itself.
    if (value != flowRetVal) ret.Assign(value.In(base));
    return ret.ToInt();
  }
  TagOper* next() override { return nullptr; }
  void VisitRefs(const TagRefVisitor& visit) override;

  TagRef value;
  TagRef flowRetVal;  // the _retVal of the flow the return is in
  std::unique_ptr<TagExpre> expression;  // computes value; none for a plain operand
};

}  // namespace vz
