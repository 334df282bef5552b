/*
 * Runs an operation's arguments in order, where TagExpre is complete.
 */
#include "engine/TagOper.h"

#include "engine/TagCalculate.h"

namespace vz {

TagOper::TagOper() = default;
TagOper::~TagOper() = default;

void TagOper::EvalArgExpressions() {
  for (auto& e : args) e->run();
}

}  // namespace vz
