// What the compiler keeps while it builds a script's program: the files
// included so far, the error and warning counts, the function whose
// definition is open, the literal table and the intermediate counter.
// Built-ins that compile text at run time (Eval, RunLine) go on using it,
// so it lives as long as the script.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vz {

class TagTelBasic;
class TagVar;

struct TagCompileState {
  bool removeUnused = false;  // unused functions are dropped at the end (main scripts without dynamic calls)
  std::vector<std::string> includes;
  int32_t errorCount = 0, warningCount = 0;
  std::string currentFile;  // the file being compiled (error lines name it)
  int32_t interCounter = 0;  // numbers the intermediate variables
  TagTelBasic* definingFunction = nullptr;  // the function whose definition is open
  int32_t definitionLine = 0;               // a function's definition line
  std::unordered_map<std::string, TagVar*> literals;  // one constant per literal, keyed by type and text
};

}  // namespace vz
