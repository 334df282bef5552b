// One compiled operation of a script.
//
// Operations are created by the compiler and owned by their program
// (TagProgram), which every instance of the script shares once it is
// frozen: several lines' threads may run one operation at once, so nothing
// here changes while it runs. What one run notes (the previous operation,
// the loops' progress, the debugger's breakpoints) lives in the instance's
// run state, and the variables in its frame (see TagRef.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/TagRef.h"

namespace vz {

class TagVar;
class TagExpre;
class TagTelBasic;

// The common kinds of operation, which the run loops run and follow without
// a virtual call; kRunVirtual goes through run() and next().
enum TagRunCode : uint8_t {
  kRunVirtual, kRunNull, kRunCalc, kRunExpre, kRunLoop, kRunEnd, kRunIf, kRunCall, kRunReturn,
};

class TagOper {
 public:
  TagOper();
  // Runs the operation; the result is the statement's integer result.
  virtual int32_t run() = 0;
  // The operation to run next; the sequential successor by default.
  virtual TagOper* next() { return successor; }
  virtual ~TagOper();
  // Passes each variable reference the operation holds (its own, then its
  // argument expressions'); a class that holds references of its own adds them.
  virtual void VisitRefs(const TagRefVisitor& visit);
  // Sets up what an operation needs in each instance of its program
  // (flow is the instance's flow the operation belongs to): a timer, a
  // declaration. Called once per instance, after its variables are in place.
  virtual void Instantiate(TagTelBasic&) {}

  TagOper(const TagOper&) = delete;
  TagOper& operator=(const TagOper&) = delete;

  std::string source;           // the statement as written, comment included
  int32_t line = 0;             // source line number
  int32_t depth = 0;            // block depth
  int32_t position = 0;         // index in the script's operation list
  TagOper* partner = nullptr;   // matching brace; for break/continue the loop
  char kind = 'g';              // kind letter of the row, '=' for assignments
  TagRunCode runCode = kRunVirtual;  // set by the classes the run loops know
  // A kRunVirtual operation that only computes: it never waits, sleeps,
  // signals, starts a timer, calls a function, ends the run or touches the
  // line, the shell, files or other threads, so the run loop's calm stretch
  // may run it (see TagBuiltin::kOnlyComputes).
  bool onlyComputes = false;
  TagOper* control = nullptr;   // enclosing control statement
  TagOper* successor = nullptr;
  bool bodyStatement = false;   // single-statement body of a control statement
  TagRef resultTarget;
  TagRef resultKey;
  std::vector<std::unique_ptr<TagExpre>> args;  // evaluated before each run

  // Runs the argument expressions in order on the frame based at base.
  void EvalArgs(const TagVar* base) {
    if (!args.empty()) EvalArgExpressions(base);
  }

 private:
  void EvalArgExpressions(const TagVar* base);
};

}  // namespace vz
