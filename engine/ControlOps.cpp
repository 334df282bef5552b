/*
 * Chooses where a flow goes after an if, loop, switch or break, and carries out calls of user
 * functions. An operation's run() does the work and leaves its outcome in an expression result or
 * in the loop's record, from which next() picks the following operation, so run() has to come
 * first. Calls copy arguments in, run the function and copy them out again.
 */
#include "engine/ControlOps.h"

#include "engine/Host.h"
#include "engine/ScriptLimits.h"
#include "engine/TagTelBasic.h"

namespace vz {

int32_t TagIf::run() {
  condition->run();
  return 0;
}

bool TagIf::Holds() const { return condition->result()->IsTrue(); }

TagOper* TagIf::next() {
  // Else-if conditions are evaluated here, in order, and only until one holds, so a later
  // condition has no effects when an earlier one wins.
  if (Holds()) return thenTarget;
  for (TagIf* e : elseIfs) {
    e->run();
    if (e->Holds()) return e->thenTarget;
  }
  return elseTarget ? elseTarget : exit;
}

TagForWhile::TagForWhile(std::unique_ptr<TagExpre> cond, std::unique_ptr<TagOper> init, std::unique_ptr<TagOper> step)
    : init(std::move(init)), step(std::move(step)) {
  condition = std::move(cond);
  runCode = kRunLoop;
}

// The init statement runs once per entry into the loop; later rounds go through NextRound, which
// runs the step instead.
bool TagForWhile::FirstRound() const {
  if (init) init->run();
  return Test();
}

// Copies the text or takes the list of keys, so the rounds follow what the source held on entry
// even if the body changes it.
int32_t TagForIn::Start(TagLoopRun& state) const {
  state.index = 0;
  state.keys.clear();
  state.overText = source->type() == kString;
  int32_t result = 0;
  if (state.overText) {
    state.text = source->text();
    state.count = static_cast<int32_t>(state.text.size());
  } else if (source->type() == kMap) {
    state.keys = source->KeysSnapshot();
    state.count = static_cast<int32_t>(state.keys.size());
  } else {
    state.count = -1;
    result = -1;
  }
  if (state.count == 0) state.count = -1;
  return result;
}

int32_t TagForIn::run() {
  TagLoopRun& state = State();
  int32_t result = StartsAfresh(state) ? Start(state) : 0;
  if (state.index < state.count) {
    if (state.overText) {
      loopVar->SetText(std::string_view(&state.text[state.index], 1));
    } else {
      loopVar->SetFromKey(state.keys[state.index]);
    }
  }
  ++state.index;
  return result;
}

TagOper* TagForIn::next() {
  const TagLoopRun& state = State();
  // The index is already one ahead here. With two items the rounds compare 2 with 1, 2 and 3: two
  // run the body, the third leaves.
  return state.count >= state.index ? body : Leave();
}

TagOper* TagSwitch::next() {
  for (size_t i = 0; i < caseValues.size(); ++i) {
    if (VarEqual(*value, *caseValues[i])) return caseTargets[i];
  }
  return defaultTarget ? defaultTarget : exit;
}

// Leave marks the loop to start afresh, so entering it again does not resume the old round. The
// partner must be a loop, as the cast is unchecked.
TagOper* TagBreak::next() { return static_cast<TagWhile*>(partner)->Leave(); }

TagCall::TagCall(TagVar* function, TagTelBasic* caller, std::vector<TagVar*> args)
    : function(function), caller(caller), argVars(std::move(args)), callerRetVal_(caller->RetVal()) {
  runCode = kRunCall;
}

const TagTelBasic* TagCall::CalmFunction() const {
  // Only a constant variable is sure to keep naming the same function.
  const TagTelBasic* f = function->isConst ? function->function() : nullptr;
  return f && f->program.bodyRunsCalmly ? f : nullptr;
}

int32_t TagCall::Call(const TagWakeEvent* calmWake, uint64_t calmMark) {
  if (function->type() != kFunc || !function->function()) {
    WriteLog(Format("Var : '%s' is not function-type : [LINE=%d:%s]", function->name().c_str(), line, source.c_str()));
    return -1;
  }
  TagTelBasic* f = function->function();
  const size_t count = argVars.size();
  if (f->Params().size() != count) {
    WriteLog(Format("function calling err: '%s()' must '%d' paras, real paras only: %d. [FILE=%s:LINE=%d:%s]",
                    f->program.flowName.c_str(), static_cast<int>(f->Params().size()), static_cast<int>(count),
                    caller->MainScript()->settings.scriptFile.c_str(), line, source.c_str()));
    return -2;
  }
  // Each call runs a nested loop on the line's stack: a runaway recursion
  // stops at the limit instead of overflowing it.
  TagNesting nesting;
  if (!nesting.entered()) return -1;
  // Neither list changes once compiled; taken once, they need not be read
  // again after each copy.
  const std::unique_ptr<TagVar>* const params = f->Params().data();
  TagVar* const* const args = argVars.data();
  for (size_t i = 0; i < count; ++i) params[i]->Assign(*args[i]);
  TagTelBasic* main = caller->MainScript();
  // The debugger's call stack reads the current function; release ordering
  // is all it needs (a full fence here would cost every call).
  main->runState.currentFunction.store(f, std::memory_order_release);
  if (FunctionsWatched()) Shell().OnFunctionChanged(*main, f);
  // The short way needs a calm caller, a suitable body and no breakpoints; otherwise RunFunction
  // takes the call.
  if (calmWake && f->program.straightReturn && !main->runState.breakpoints.Any()) {
    f->RunStraight();
  } else {
    f->RunFunction(caller, calmWake, calmMark);
  }
  // Copies back in argument order: if f(x, x) ends with parameters 1 and 2, x becomes 2. Constants
  // are left alone, and dictionaries are dropped from the parameters only after the copy.
  for (size_t i = 0; i < count; ++i) {
    if (!args[i]->isConst) args[i]->Assign(*params[i]);
    if (params[i]->type() == kMap) params[i]->SetInt(0);
  }
  TagTelBasic* back = caller->IsFunction() ? caller : nullptr;
  main->runState.currentFunction.store(back, std::memory_order_release);
  if (FunctionsWatched()) Shell().OnFunctionChanged(*main, back);
  TagVar* result = f->RetVal();
  // Copied before the function's own slot is reset, or a returned dictionary would be lost.
  callerRetVal_->Assign(*result);
  if (result->type() == kMap) result->SetInt(0);
  return callerRetVal_->ToInt();
}

}  // namespace vz
