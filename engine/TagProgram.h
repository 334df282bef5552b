// The compiled program of one flow (a main script or one of its user
// functions): its operations and literals, a main script's functions, and
// what the compiler noted about them (the handlers' positions, the debugger
// positions, a function's callers and calm body).
//
// The compiler writes it; once the flow is compiled only Eval and RunLine
// change it, appending statements they run and then removing them again. A
// run changes nothing here: what a run keeps lives in the instance's run
// state. The operations still name the instance's variables directly, so a
// program belongs to the one instance it was compiled for.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/TagCalculate.h"
#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

class TagTelBasic;
class TagReturn;

struct TagProgram {
  std::vector<std::unique_ptr<TagOper>> operations;
  // The literals, never written once created.
  std::vector<std::unique_ptr<TagVar>> constants;
  // A main script's user functions, in the order of their definitions.
  std::vector<std::unique_ptr<TagTelBasic>> functions;

  std::string flowName = "_main_";
  std::string functionText;                // a function's definition line
  std::map<std::string, int32_t> callers;  // a function's callers by flow name
  bool scrambled = false;                  // read from a scrambled file
  int32_t basePosition = 0;                // a function's first debugger position
  int32_t disconnectPos = -1;              // the hang-up handler's operation, -1 none
  int32_t sysQuitPos = -1;                 // the system-quit handler's operation, -1 none
  // A function's: its body holds nothing but operations on variables and
  // returns, so it may run in a calm stretch (set when its definition ends).
  bool bodyRunsCalmly = false;
  // A function's whose body is straight: plain calculations, then a return
  // (straightReturn, nullptr for any other body). Nothing in such a body
  // branches or reads what a step notes, so a calm call runs it in one go.
  std::vector<TagCalmStatement> straightBody;
  TagReturn* straightReturn = nullptr;

  TagProgram() = default;
  // Out of line: the functions are an incomplete type here.
  ~TagProgram();
  TagProgram(const TagProgram&) = delete;
  TagProgram& operator=(const TagProgram&) = delete;
};

}  // namespace vz
