// Feeds arbitrary text to the expression compiler in both of its forms and
// runs whatever compiles: no input may crash the tokenizer, the parser, the
// splitter or the operators.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/TagComplexExpre.h"
#include "engine/TagTelBasic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vz::TagTelBasic script;
  script.FindOrAddVar("a", "")->SetInt(3);
  script.FindOrAddVar("s", "")->SetText("text");
  script.FindOrAddVar("d", "")->ElementForWrite(vz::TagVar(1))->SetFloat(2.5);
  vz::TagVar* x = script.FindOrAddVar("x", "");
  std::string error, warning;
  if (auto op = vz::CompileRightSide(&script, text, x, nullptr, &error, &warning)) op->run();
  if (auto expr = vz::CompileExpression(&script, text, script.TempVal(), nullptr, &error, &warning)) expr->run();
  return 0;
}
