// Built-ins that reach back into the compiler at run time: Eval, RunLine,
// RunNvs and SetRunNvsEnvt.
#include <memory>

#include "engine/ControlOps.h"
#include "engine/Host.h"
#include "engine/RunStates.h"
#include "engine/ScriptLimits.h"
#include "engine/TagBuiltin.h"
#include "engine/TagComplexExpre.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/EngineBuiltins.h"

namespace vz {

namespace {

// Eval(text): the value of an expression held in a text.
class TagEval final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTelBasic& flow = Script();
    TagTelBasic& main = MainScript();
    std::string text = TextFormArg(0);
    TagNesting nesting;
    if (!nesting.entered()) return -1;
    // The intermediates of every evaluation reuse the same names.
    int32_t counter = main.compile.interCounter;
    std::string error, warning;
    auto expr = CompileExpression(&flow, text, flow.TempVal(), nullptr, &error, &warning);
    if (expr) {
      expr->run();
      flow.RetVal()->Assign(*flow.TempVal());
    } else {
      if (LogLevel() > 0) WriteLog("Eval(" + text + ") :" + error + warning);
      flow.RetVal()->SetNull();
    }
    main.compile.interCounter = counter;
    return flow.RetVal()->ToInt();
  }
};

// RunLine(text): one statement compiled, run and removed again.
class TagRunLine final : public TagBuiltin {
 public:
  explicit TagRunLine(const TagArgs& a) : TagBuiltin(a) {
    // The text may call any function: none may be dropped as unused.
    MainScript().compile.removeUnused = false;
  }
  int32_t run() override {
    TagNesting nesting;
    if (!nesting.entered()) return -1;
    return Script().RunStatementText(TextFormArg(0), line);
  }
};

// RunNvs(file): another script file run as a child on this line.
class TagRunNvs final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagTelBasic& parent = MainScript();
    std::string file = TextFormArg(0);
    TagNesting nesting;
    if (!nesting.entered()) return -1;
    auto child = std::make_unique<TagTelBasic>(file, parent.settings.lineNo, parent.settings.call, &parent);
    if (child->resultCode != kScriptCompiled) {
      WriteLog(Format("RunNvs('%s') err: [LINE=%d]", file.c_str(), line));
      return kResultNotCompiled;
    }
    TagPlaySettings saved = parent.settings.play;
    parent.runState.child.store(child.get());
    int32_t result = child->Run();
    parent.runState.child.store(nullptr);
    parent.settings.play = saved;
    return result;
  }
};

class TagSetRunNvsEnvt final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t flag = IntArg(0);
    MainScript().settings.shareEnvironment = flag != 0;
    return flag;
  }
};

const TagBuiltinEntry kDynamicBuiltins[] = {
    {"Eval(", Make<TagEval>},
    {"RunLine(", Make<TagRunLine>},
    {"RunNvs(", Make<TagRunNvs>},
    {"SetRunNvsEnvt(", Make<TagSetRunNvsEnvt>},
};

}  // namespace

void RegisterDynamicBuiltins() { RegisterBuiltins(kDynamicBuiltins); }

}  // namespace vz
