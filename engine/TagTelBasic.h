// One line's compiled script (or one user function, or one child script)
// with its variables, operations and run state.
//
// Ownership: a main script owns its variables, operations and function
// objects; a function object owns its own variables and operations. The
// script is compiled by a load thread and then run only by its line's run
// thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

class TagNvCall;

class TagTelBasic {
 public:
  // A bare script scope with the ten system variables, used for compiling
  // expressions outside a script file (tests, tools).
  TagTelBasic();
  virtual ~TagTelBasic();
  TagTelBasic(const TagTelBasic&) = delete;
  TagTelBasic& operator=(const TagTelBasic&) = delete;

  // Variables: own first, then the parameters of a function, then the main
  // script's. Returns nullptr when the name is unknown.
  TagVar* FindVar(std::string_view name);
  // Creates a variable in this script (integer 0).
  TagVar* AddVar(std::string_view name, std::string_view note);
  // The variable of that name in this script, created as integer 0 when missing.
  TagVar* FindOrAddVar(std::string_view name, std::string_view note);
  // Literal constants; a literal equal in type and value to an existing one is reused.
  TagVar* LiteralInt(int32_t v);
  TagVar* LiteralFloat(double v);
  TagVar* LiteralText(std::string_view v);
  // A fresh intermediate variable "__m%d" numbered by the main script's counter.
  TagVar* NewIntermediate();

  TagTelBasic* MainScript() { return main_ ? main_ : this; }
  TagVar* RetVal() { return vars_[1].get(); }
  TagVar* TempVal() { return vars_[0].get(); }
  const std::vector<std::unique_ptr<TagVar>>& Vars() const { return vars_; }

  std::string flowName = "_main_";
  TagNvCall* call = nullptr;  // the line's call object (not owned); nullptr without a line
  int32_t lineNo = 0;
  int32_t interCounter = 0;  // numbers the "__m%d" intermediates (main script)

 protected:
  // The constant of that type letter and value bytes, or a new one.
  TagVar* Literal(char type, std::string_view value, bool* created);
  void CreateSystemVars(int32_t lineNo, int32_t lineType, int32_t linesCount, std::string_view scriptPath);

  TagTelBasic* main_ = nullptr;
  std::vector<std::unique_ptr<TagVar>> vars_;
  std::unordered_map<std::string, TagVar*> byName_;
  std::unordered_map<std::string, TagVar*> literals_;
  std::vector<std::unique_ptr<TagVar>> params_;
};

}  // namespace vz
