#include "engine/ControlOps.h"

#include "engine/Host.h"
#include "engine/ScriptLimits.h"
#include "engine/TagTelBasic.h"

namespace vz {

void RunLoopPart(TagOper& part, const TagVar* base) {
  switch (part.runCode) {
    case kRunCalc: static_cast<TagCalculate&>(part).Run(base); return;
    case kRunExpre: static_cast<TagExpre&>(part).RunSteps(base); return;
    default: {
      // An addition chain: it reads the frame of the running flow, whose
      // base this is.
      part.run();
      return;
    }
  }
}

TagOper* TagIf::Next(const TagVar* base) const {
  if (Holds(base)) return thenTarget;
  for (TagIf* e : elseIfs) {
    e->Run(base);
    if (e->Holds(base)) return e->thenTarget;
  }
  return elseTarget ? elseTarget : exit;
}

void TagIf::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  condition->VisitRefs(visit);
}

void TagCase::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  visit(value);
}

void TagWhile::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  if (condition) condition->VisitRefs(visit);
}

TagForWhile::TagForWhile(std::unique_ptr<TagExpre> cond, std::unique_ptr<TagOper> init, std::unique_ptr<TagOper> step)
    : init(std::move(init)), step(std::move(step)) {
  condition = std::move(cond);
  runCode = kRunLoop;
}

int32_t TagForWhile::run() { return Run(tExec.base, tExec.flow->runState); }
TagOper* TagForWhile::next() { return Next(tExec.flow->runState); }

bool TagForWhile::FirstRound(const TagVar* base) const {
  if (init) RunLoopPart(*init, base);
  return Test(base);
}

void TagForWhile::VisitRefs(const TagRefVisitor& visit) {
  TagWhile::VisitRefs(visit);
  if (init) init->VisitRefs(visit);
  if (step) step->VisitRefs(visit);
}

int32_t TagForIn::Start(TagLoopRun& state, const TagVar& over) const {
  state.index = 0;
  state.keys.clear();
  state.overText = over.type() == kString;
  int32_t result = 0;
  if (state.overText) {
    state.text = over.text();
    state.count = static_cast<int32_t>(state.text.size());
  } else if (over.type() == kMap) {
    state.keys = over.KeysSnapshot();
    state.count = static_cast<int32_t>(state.keys.size());
  } else {
    state.count = -1;
    result = -1;
  }
  if (state.count == 0) state.count = -1;
  return result;
}

int32_t TagForIn::run() {
  TagRunState& run = tExec.flow->runState;
  TagLoopRun& state = State(run);
  int32_t result = StartsAfresh(state, run) ? Start(state, source.Here()) : 0;
  if (state.index < state.count) {
    TagVar& v = loopVar.Here();
    if (state.overText) {
      v.SetText(std::string_view(&state.text[state.index], 1));
    } else {
      v.SetFromKey(state.keys[state.index]);
    }
  }
  ++state.index;
  return result;
}

TagOper* TagForIn::next() {
  TagRunState& run = tExec.flow->runState;
  const TagLoopRun& state = State(run);
  return state.count >= state.index ? body : Leave(run);
}

void TagForIn::VisitRefs(const TagRefVisitor& visit) {
  TagWhile::VisitRefs(visit);
  visit(loopVar);
  visit(source);
}

TagOper* TagSwitch::next() {
  const TagVar& v = value.Here();
  for (size_t i = 0; i < caseValues.size(); ++i) {
    if (VarEqual(v, caseValues[i].Here())) return caseTargets[i];
  }
  return defaultTarget ? defaultTarget : exit;
}

void TagSwitch::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  visit(value);
  for (TagRef& r : caseValues) visit(r);
}

TagOper* TagBreak::next() { return static_cast<TagWhile*>(partner)->Leave(tExec.flow->runState); }

TagCall::TagCall(TagVar* function, TagTelBasic& compiledIn, const std::vector<TagVar*>& args)
    : function(TagRef::To(function)), callerRetVal_(TagRef::To(compiledIn.RetVal())) {
  for (TagVar* v : args) argVars.push_back(TagRef::To(v));
  if (function->isConst && function->function()) {
    callee_ = &function->function()->Program();
    // A function's parameters are known once its definition line is
    // compiled, before any call of it.
    countMatches_ = function->function()->ParamCount() == args.size();
  }
  runCode = kRunCall;
}

bool TagCall::CallsCalmFunction() const { return callee_ && callee_->bodyRunsCalmly; }

void TagCall::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  visit(function);
  for (TagRef& r : argVars) visit(r);
  visit(callerRetVal_);
}

namespace {

// What a call does once its function is known: copy-in, run, copy-out.
// arg(i) is the variable of argument i; countChecked when the compiler
// checked the count against the function's parameters.
template <class ArgAt>
int32_t CallFunction(TagTelBasic& caller, TagTelBasic* f, size_t count, ArgAt arg, TagVar& callerRetVal,
                     const TagOper& at, bool countChecked, const TagWakeEvent* calmWake, uint64_t calmMark) {
  if (!countChecked && f->ParamCount() != count) {
    WriteLog(Format("function calling err: '%s()' must '%d' paras, real paras only: %d. [FILE=%s:LINE=%d:%s]",
                    f->Program().flowName.c_str(), static_cast<int>(f->ParamCount()), static_cast<int>(count),
                    caller.MainScript()->settings.scriptFile.c_str(), at.line, at.source.c_str()));
    return -2;
  }
  // Each call runs a nested loop on the line's stack: a runaway recursion
  // stops at the limit instead of overflowing it.
  TagNesting nesting;
  if (!nesting.entered()) return -1;
  // The parameters are fixed once the function is set up; taken once, the
  // list need not be read again after each copy.
  TagVar* const* const params = f->ParamVars();
  for (size_t i = 0; i < count; ++i) params[i]->Assign(arg(i));
  TagTelBasic* main = caller.MainScript();
  // The debugger's call stack reads the current function; release ordering
  // is all it needs (a full fence here would cost every call).
  main->runState.currentFunction.store(f, std::memory_order_release);
  if (FunctionsWatched()) Shell().OnFunctionChanged(*main, f);
  if (calmWake && f->Program().straightReturn && !main->runState.breakpoints.Any()) {
    f->RunStraight();
  } else {
    f->RunFunction(calmWake, calmMark);
  }
  for (size_t i = 0; i < count; ++i) {
    TagVar& a = arg(i);
    if (!a.isConst) a.Assign(*params[i]);
    if (params[i]->type() == kMap) params[i]->SetInt(0);
  }
  TagTelBasic* back = caller.IsFunction() ? &caller : nullptr;
  main->runState.currentFunction.store(back, std::memory_order_release);
  if (FunctionsWatched()) Shell().OnFunctionChanged(*main, back);
  TagVar* result = f->RetVal();
  callerRetVal.Assign(*result);
  if (result->type() == kMap) result->SetInt(0);
  return callerRetVal.ToInt();
}

}  // namespace

int32_t TagCall::Call(const TagVar* base, TagTelBasic& caller, const TagWakeEvent* calmWake, uint64_t calmMark) const {
  const TagVar& fn = function.In(base);
  if (fn.type() != kFunc || !fn.function()) {
    WriteLog(Format("Var : '%s' is not function-type : [LINE=%d:%s]", fn.name().c_str(), line, source.c_str()));
    return -1;
  }
  const TagRef* const refs = argVars.data();
  auto arg = [base, refs](size_t i) -> TagVar& { return refs[i].In(base); };
  return CallFunction(caller, fn.function(), argVars.size(), arg, callerRetVal_.In(base), *this, countMatches_,
                      calmWake, calmMark);
}

int32_t TagCall::Invoke(TagTelBasic& caller, TagTelBasic* f, TagVar* const* args, size_t count, TagVar& callerRetVal,
                        const TagOper& at, const TagWakeEvent* calmWake, uint64_t calmMark) {
  auto arg = [args](size_t i) -> TagVar& { return *args[i]; };
  return CallFunction(caller, f, count, arg, callerRetVal, at, false, calmWake, calmMark);
}

void TagReturn::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  visit(value);
  visit(flowRetVal);
  if (expression) expression->VisitRefs(visit);
}

}  // namespace vz
