// The compiled program of one flow (a main script or one of its user
// functions): its operations, a main script's functions, where the flow's
// variables lie in an instance's frame, and what the compiler noted about
// them (the handlers' positions, the debugger positions, a function's
// callers and calm body).
//
// The compiler writes it into the script it compiles. Freezing the script
// (TagTelBasic::Freeze) turns the operations' references into frame slots
// and records the initial value of every slot (the image); from then on
// nothing changes it, and every instance of the script (one per line
// running the same file) runs it at once, each on its own thread and frame.
// Eval and RunLine keep what they compile in the instance that runs them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/TagCalculate.h"
#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

class TagReturn;

// Consecutive slots of a frame.
struct TagSlotRange {
  int32_t begin = 0;
  int32_t end = 0;
  int32_t size() const { return end - begin; }
};

struct TagProgram {
  std::vector<std::unique_ptr<TagOper>> operations;
  // A main script's user functions, in the order of their definitions.
  std::vector<std::shared_ptr<TagProgram>> functions;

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

  // ---- set when the program is frozen ----
  // The flow's slots: its own variables (_tempVal and _retVal first, named
  // constants among them), a function's parameters, and its literals.
  TagSlotRange vars, params, constants;
  std::unordered_map<std::string, int32_t> names;     // the own variables by name
  std::unordered_map<std::string, int32_t> literals;  // the literals by the compiler's key
  int32_t loopCount = 0;                              // the records TagRunState::loops needs

  // A main program's: the initial value of every slot of the frame, with
  // its name and note; the constants that name a user function (slot,
  // index in functions), which each instance points at its own function.
  std::vector<std::unique_ptr<TagVar>> image;
  std::vector<std::pair<int32_t, int32_t>> functionSlots;
  // What an instance's compile state starts from (Eval and RunLine go on
  // compiling where the compiler stopped).
  int32_t interCounter = 0;
  int32_t errorCount = 0, warningCount = 0;
  std::vector<std::string> includes;
  // The compiler read the value of a constant that differs from line to
  // line (_lineNo, _lineType): only the line it was compiled for may run it.
  bool lineDependent = false;

  TagProgram() = default;
  ~TagProgram();
  TagProgram(const TagProgram&) = delete;
  TagProgram& operator=(const TagProgram&) = delete;
};

}  // namespace vz
