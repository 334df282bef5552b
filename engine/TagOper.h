// One compiled operation of a script.
//
// Operations are created by the compiler and owned by their script
// (TagTelBasic). Only the line's run thread runs them; what one run notes
// (the previous operation, the loops' progress, the debugger's breakpoints)
// lives in the script's run state, not here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vz {

class TagVar;
class TagExpre;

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
  TagVar* resultTarget = nullptr;
  TagVar* resultKey = nullptr;
  std::vector<std::unique_ptr<TagExpre>> args;  // evaluated before each run

  // Runs the argument expressions in order.
  void EvalArgs() {
    if (!args.empty()) EvalArgExpressions();
  }

 private:
  void EvalArgExpressions();
};

}  // namespace vz
