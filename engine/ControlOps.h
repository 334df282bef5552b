// The control operations of the language: conditions, loops, switches,
// blocks, jumps, user-function calls and returns.
//
// They are created by the compiler, owned by their script, and run only by
// the line's run thread.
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
  int32_t run() override;
  TagOper* next() override;
  bool Holds() const;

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
  explicit TagCase(TagVar* value) : value(value) {}
  TagVar* value;
};

class TagWhile : public TagControl {
 public:
  // Makes the loop start afresh when it runs next; its way out.
  TagOper* Leave() const {
    State().freshStart = true;
    return exit;
  }

  std::unique_ptr<TagExpre> condition;
  TagOper* body = nullptr;
  TagRunState* flowRun = nullptr;  // the run state of the flow the loop is in
  int32_t slot = -1;               // the loop's record in flowRun->loops

  // The loop's record; a caller may keep it only while nothing can compile
  // into the flow (see TagRunState::loops).
  TagLoopRun& State() const { return flowRun->loops[static_cast<size_t>(slot)]; }

 protected:
  // True when the loop is entered from above (no previous operation, or one
  // with a lower position) or was left before; clears the note that it was left.
  bool StartsAfresh(TagLoopRun& state) const {
    bool fresh = state.freshStart || flowRun->previousPos < position;
    state.freshStart = false;
    return fresh;
  }
};

class TagForWhile final : public TagWhile {
 public:
  TagForWhile(std::unique_ptr<TagExpre> cond, std::unique_ptr<TagOper> init, std::unique_ptr<TagOper> step);
  // Inline: the run loops take a loop's test on every round.
  int32_t run() override {
    TagLoopRun& state = State();
    state.holds = StartsAfresh(state) ? FirstRound() : NextRound();
    return 0;
  }
  // The step and test of a round after the first, for a caller that knows
  // the loop was neither entered from above nor left since (its calm
  // rounds) and holds its record; whether the test holds.
  bool RunNextRound(TagLoopRun& state) const { return state.holds = NextRound(); }
  TagOper* next() override { return Holds() ? body : Leave(); }
  // The outcome of the last test.
  bool Holds() const { return State().holds; }

  std::unique_ptr<TagOper> init, step;
  // The statements of a braced body made of plain calculations only, in
  // order (empty for any other body): such rounds run back to back while
  // the line is calm (see the run loop).
  std::vector<TagCalmStatement> calmBody;

 private:
  // Out of line: the run loops inline run(), and a loop starts far less
  // often than it goes round.
  bool FirstRound() const;
  bool NextRound() const {
    if (step) step->run();
    return Test();
  }
  bool Test() const {
    condition->RunSteps();
    return condition->result()->IsTrue();
  }
};

class TagForIn final : public TagWhile {
 public:
  TagForIn(TagVar* loopVar, TagVar* source) : loopVar(loopVar), source(source) {}
  int32_t run() override;
  TagOper* next() override;

  TagVar* loopVar;
  TagVar* source;

 private:
  // Takes what the loop goes over; -1 when it is neither a text nor a dictionary.
  int32_t Start(TagLoopRun& state) const;
};

class TagSwitch final : public TagControl {
 public:
  explicit TagSwitch(TagVar* value) : value(value) {}
  int32_t run() override { return 0; }
  TagOper* next() override;

  TagVar* value;
  std::vector<TagVar*> caseValues;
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
  TagCall(TagVar* function, TagTelBasic* caller, std::vector<TagVar*> args);
  int32_t run() override { return Call(nullptr, 0); }
  // The same call from a calm run loop (see the run loops): while the line's
  // wake event shows no signal after `mark`, the function's statements run
  // without the looks a stepped statement takes.
  int32_t RunCalmly(const TagWakeEvent& wake, uint64_t mark) { return Call(&wake, mark); }
  // The function a call of a function's own name runs when its body runs
  // calmly; nullptr for any other call.
  const TagTelBasic* CalmFunction() const;

  TagVar* function;
  TagTelBasic* caller;
  std::vector<TagVar*> argVars;

 private:
  int32_t Call(const TagWakeEvent* calmWake, uint64_t calmMark);

  TagVar* callerRetVal_;  // the caller's _retVal, which takes the function's
};

// return(value). The expression of `return(a + b)` belongs to the return
// itself instead of being an argument run by the step before it: the
// return is one operation whose result goes straight into the flow's slot.
class TagReturn final : public TagOper {
 public:
  TagReturn(TagVar* value, TagVar* flowRetVal, std::unique_ptr<TagExpre> expression)
      : value(value), flowRetVal(flowRetVal), expression(std::move(expression)) {
    runCode = kRunReturn;
  }
  int32_t run() override {
    if (expression) expression->RunSteps();
    flowRetVal->Assign(*value);
    return flowRetVal->ToInt();
  }
  TagOper* next() override { return nullptr; }

  TagVar* value;
  TagVar* flowRetVal;  // the _retVal of the flow the return is in
  std::unique_ptr<TagExpre> expression;  // computes value; none for a plain operand
};

}  // namespace vz
