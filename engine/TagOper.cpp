#include "engine/TagOper.h"

#include "engine/TagCalculate.h"

namespace vz {

TagOper::TagOper() = default;
TagOper::~TagOper() = default;

void TagOper::EvalArgExpressions(const TagVar* base) {
  for (auto& e : args) e->RunSteps(base);
}

void TagOper::VisitRefs(const TagRefVisitor& visit) {
  visit(resultTarget);
  visit(resultKey);
  for (auto& e : args) e->VisitRefs(visit);
}

}  // namespace vz
