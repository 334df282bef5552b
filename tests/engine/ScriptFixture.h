// A bare script scope for compiling and running expressions in tests.
#pragma once
#include <memory>
#include <string>

#include "engine/TagComplexExpre.h"
#include "engine/TagTelBasic.h"

namespace vz::test {

struct ExprScope {
  TagTelBasic script;

  TagVar* Var(const std::string& name) { return script.FindOrAddVar(name, ""); }

  // Compiles `target = rhs` and runs it; returns the operation (nullptr with
  // error set when it does not compile).
  std::unique_ptr<TagOper> Assign(const std::string& target, const std::string& rhs) {
    error.clear();
    warning.clear();
    auto op = CompileRightSide(&script, rhs, Var(target), nullptr, &error, &warning);
    if (op) lastResult = op->run();
    return op;
  }

  // "type:text" of the value `rhs` evaluates to, or "error:..." when it does not compile.
  std::string Eval(const std::string& rhs) {
    auto op = Assign("x", rhs);
    if (!op) return "error:" + error;
    TagVar* x = Var("x");
    return std::to_string(x->type()) + ":" + x->ToText(true);
  }

  std::string error, warning;
  int32_t lastResult = 0;
};

}  // namespace vz::test
