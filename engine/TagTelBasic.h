// One instance of a compiled script on a line (or one of its user
// functions, or a child script), with its variables, run state and
// per-script service tables. Its parts: the line settings (settings), the
// compiler's working state (compile), the run flags of this instance
// (runState), the compiled program (Program()) and the instance's frame.
//
// A script file is compiled once into a script object of its own, whose
// program is then frozen (Freeze): from then on the program is read-only,
// and every line that runs the same file (for the same line type) runs an
// instance of it, each with its own frame of variables copied from the
// program's image (Instantiate). What Eval and RunLine compile at run time
// (statements, variables, literals, even functions) stays in the instance.
//
// Ownership: a main script owns its frame, its function instances and its
// share of the program; its run state owns the timers, print output and
// service tables. Threads: a load thread constructs the instance; afterwards
// only the line's run thread runs it. The shell, the line drive and the
// debugger touch it only through the atomic flags of runState (quit,
// reload, stop, leave, pause, step once) and the breakpoint table.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/TagCalculate.h"
#include "engine/TagCompileState.h"
#include "engine/TagLineSettings.h"
#include "engine/TagOper.h"
#include "engine/TagProgram.h"
#include "engine/TagRunState.h"
#include "engine/TagScriptService.h"
#include "engine/TagVar.h"
#include "platform/WakeEvent.h"

namespace vz {

class TagNvCall;
class TagExpre;

// A variable as the debugger lists it: its name and note, and the
// variable of this instance.
struct TagVarRow {
  const std::string* name;
  const std::string* note;
  TagVar* var;
};

class TagTelBasic {
 public:
  // A bare scope with the ten system variables (expression tests, tools).
  TagTelBasic();
  // A main script for a line: the program of the file (compiled now, or the
  // one already compiled for another line of the same type) and an instance
  // of it; resultCode tells whether it compiled.
  TagTelBasic(const std::string& file, int32_t lineNo, TagNvCall* call, TagTelBasic* parent);
  virtual ~TagTelBasic();
  TagTelBasic(const TagTelBasic&) = delete;
  TagTelBasic& operator=(const TagTelBasic&) = delete;

  // ---- variables ----
  // Own variables first, then the parameters of a function, then the main
  // script's. nullptr when the name is unknown.
  TagVar* FindVar(std::string_view name);
  TagVar* AddVar(std::string_view name, std::string_view note);
  TagVar* FindOrAddVar(std::string_view name, std::string_view note);
  TagVar* LiteralInt(int32_t v);
  TagVar* LiteralFloat(double v);
  TagVar* LiteralText(std::string_view v);
  TagVar* NewIntermediate();
  // The variables and literals this flow added itself: every one of a
  // script being compiled, and at run time those Eval and RunLine made.
  const std::vector<std::unique_ptr<TagVar>>& Vars() const { return vars_; }
  const std::vector<std::unique_ptr<TagVar>>& Constants() const { return constants_; }
  TagVar* RetVal() { return retVal_; }
  TagVar* TempVal() { return tempVal_; }
  // The debugger's views of this flow's variables: its parameters; its
  // named constants, then its literals; its variables that may change.
  std::vector<TagVarRow> ParamRows();
  std::vector<TagVarRow> ConstRows();
  std::vector<TagVarRow> VarRows();

  // ---- compiling ----
  // Returns the number of physical lines read, -1 for a repeated include,
  // -2 when the file cannot be read.
  int32_t CompileFile(int32_t lineOfInclude, const std::string& file);
  // Compiles one logical line; 0 accepted, -1 error.
  int32_t CompileStatement(std::string_view text, int32_t line);
  // Compiles one statement at the end of the operations, runs it and removes
  // it again; its result, or -999 when it does not compile.
  int32_t RunStatementText(std::string_view text, int32_t line);
  // Records an error (or counts a warning) in "errmsg<line>.txt".
  void ErrorLog(int32_t line, std::string_view text, std::string_view extra, bool warning);

  // ---- running ----
  // Runs the main flow until it is left; -1 when the script did not compile.
  int32_t Run();
  // Runs this user function once. A call from a calm run loop gives the
  // line's wake event and the loop's mark: while nothing signals after it,
  // the body's statements run without the looks of a stepped statement.
  int32_t RunFunction(const TagWakeEvent* calmWake = nullptr, uint64_t calmMark = 0);
  // Runs this function's straight body (see TagProgram::straightReturn) for a call from
  // a calm run loop while no breakpoint is set: only a limit met or a
  // failure needs what a step does for a statement.
  void RunStraight();
  void RequestQuit() { runState.quitRequested.store(true); }
  void RequestReload(bool on);
  // True while a reload request counts: the script has its load record and
  // the line is not in a connected call.
  bool ReloadPending() const;
  // Stops the run as soon as the running operation returns (line drive).
  void Stop();
  bool IsQuitOrReload() const;
  // What the run flags signal: the call's wake event, else the main
  // script's runState.ownWake. A script without a line waits on it too.
  TagWakeEvent& RunWake();
  // Cheap test before the event checks: false when no event can be pending.
  bool EventPossible() const;

  // ---- debugger hooks ----
  void SetPause(bool on);
  void StepOnce();
  // Positions count the main script's operations, then each function's.
  bool SetBreakpoint(int32_t position, bool on);
  void ClearAllBreakpoints();
  // Whether a breakpoint is set at a position, or at an operation of this flow.
  bool BreakpointAt(int32_t position) const { return Main().runState.breakpoints.At(position); }
  bool BreakpointAt(const TagOper& op) const { return BreakpointAt(program_->basePosition + op.position); }
  int32_t CurrentPosition() const { return runState.currentPos.load(); }
  TagOper* OperationAt(int32_t position);
  // "name: value" for each variable an operation's source mentions.
  std::string OperationVars(const TagOper& op);
  // Runs read() while the line's run thread waits at a pause (so nothing
  // writes the line's variables) and keeps it waiting until read() returns;
  // false without calling read() when the line is not paused.
  bool ReadWhilePaused(const std::function<void()>& read);
  // Type name, value text and note of a variable; false ("变量名不存在.") when missing.
  bool LookupVar(std::string_view name, std::string* typeName, std::string* value, std::string* note);
  static const char* TypeName(int32_t type);

  TagTelBasic* MainScript() { return main_ ? main_ : this; }
  bool IsFunction() const { return main_ != nullptr; }
  const TagProgram& Program() const { return *program_; }
  // The program's operations (RunLine's statements are not among them).
  const std::vector<std::unique_ptr<TagOper>>& Operations() const { return program_->operations; }
  const std::vector<std::unique_ptr<TagTelBasic>>& Functions() const { return functions_; }
  // A function's parameters, in order.
  size_t ParamCount() const { return paramVars_.size(); }
  TagVar* const* ParamVars() const { return paramVars_.data(); }
  TagScriptService* Service(TagServiceSlot slot) { return runState.services[slot].get(); }
  void SetService(TagServiceSlot slot, std::unique_ptr<TagScriptService> s) { runState.services[slot] = std::move(s); }
  TagSysTimers& Timers();
  TStdOut& PrintOut();

  // ---- the parts of a script ----
  // What the line drive and the line-setting built-ins set.
  TagLineSettings settings;
  // What only the compiler uses (and Eval/RunLine, which compile at run time).
  TagCompileState compile;
  // The flags that steer this instance's run and what the run reports back.
  TagRunState runState;

  int32_t resultCode = 0;  // 0 compiled; -2 the line could not be set up or errors
  TagTelBasic* parent = nullptr;  // the script that started this child script

 private:
  friend class TagCompiler;
  struct CompileOnly {};
  // Compiles the script into this object (the one the program is frozen from).
  TagTelBasic(CompileOnly, const std::string& file, int32_t lineNo, TagNvCall* call, TagTelBasic* parent);
  // A function object of `main` named `name`, defined by the line `text`, for its program.
  TagTelBasic(TagTelBasic* main, std::shared_ptr<TagProgram> program, const std::string& name,
              const std::string& text);
  // The instance of a frozen program's function for main.
  TagTelBasic(TagTelBasic* main, TagProgram* program);
  void CreateSystemVars(int32_t lineType, int32_t linesCount, std::string_view scriptPath);
  void ImportParentVars();
  void RemoveUnusedFunctions();
  // Gives each function its first debugger position.
  void NumberPositions();
  // Turns this compiled script's program into one every instance shares:
  // its variables become the frame's slots (the image) and the operations'
  // references slot offsets. The script is not used afterwards.
  std::shared_ptr<TagProgram> Freeze();
  // Makes this object an instance of a frozen program.
  void Instantiate(std::shared_ptr<TagProgram> program);
  // Points a fresh flow at its slots of the frame.
  void BindSlots();
  // The main script's compile state as the program left it.
  void ResumeCompileState();
  // Passes each variable of this flow's own: its frame slots, then the
  // ones it added.
  template <class F>
  void ForEachOwnVar(F&& f);
  // Sets every dictionary variable but `keep` to 0, releasing its reference.
  void ReleaseDictionaries(const TagVar* keep = nullptr);
  void AppendErrorRecord(int32_t line, std::string_view text, std::string_view extra);
  // The program the compiler writes, or nullptr when it is frozen (shared):
  // then what a run-time compile adds stays in the instance.
  TagProgram* Building() { return frozen_ ? nullptr : program_; }
  // Runs one operation of this flow with the steps shared by both run loops
  // and stores its result; m is the main script.
  void Step(TagOper* op, TagOper* previous, TagTelBasic* m);
  // Runs body; a failure inside it ends this line's run instead of its
  // thread, reported against the operation `at` names at that moment.
  // False when it failed.
  template <class Body>
  bool Guarded(TagOper* const& at, Body&& body);
  // Stores the result of an operation that has run, and a limit it met.
  void FinishStep(TagOper& op, int32_t result);
  // Step for a calm stretch: the position and previous statement are noted,
  // the display, the debugger and the timers are not looked at (calm means
  // none of them can want to), and a call runs its function calmly too.
  void CalmStep(TagOper* op, const TagOper* previous, const TagWakeEvent& wake, uint64_t mark);
  // Runs a function's statements from cur as CalmStep runs them, until the
  // function returns or its body ends (nullptr), or a signal or breakpoint
  // stops the stretch: then the statement to step next.
  TagOper* RunBodyCalmly(TagOper* cur, TagOper*& previous, const TagWakeEvent& wake, uint64_t mark);
  // Notes a run of this function begun and ended, for the dictionaries its
  // runs fill.
  void BeginFunctionRun();
  void EndFunctionRun();
  // Whether a quit, reload or hang-up that the function's loop looks at
  // after each statement ends the function's run.
  bool FunctionInterrupted();
  // Whether every operation of the body only touches variables or returns.
  bool OperationsRunCalmly() const;
  // Runs rounds of a loop whose body is plain calculations while the line
  // stays calm; returns the operation to go on with, having left the notes
  // of the statements run (previous, result) as stepping them would.
  TagOper* RunCalmRounds(class TagForWhile& loop, TagOper*& previous, int32_t& result, const TagWakeEvent& wake,
                         uint64_t mark);
  void NotePrevious(const TagOper* previous) { runState.previousPos = previous ? previous->position : -1; }
  const TagTelBasic& Main() const { return main_ ? *main_ : *this; }
  // A breakpoint or a pause request met before op: waits as the debugger says.
  void PauseAt(const TagOper& op);
  // Stores the result of an operation that met a limit, and reports the fault.
  void StoreFaultResult(TagOper& op, int32_t result);
  void WaitWhilePaused();
  // Logs a fault of the operation with its script, line and statement and,
  // when it ends the run, makes this line's flows (and the parents of a
  // child script) leave their loops.
  void ReportFault(const TagOper& op, const std::string& what, bool endsRun);
  TagVar* Literal(char type, std::string_view value, bool* created);
  // The variable in the frame slot of this instance.
  TagVar* SlotVar(int32_t slot) const { return base_ + slot; }
  // Makes the run flags signal the line's wake event (the call's).
  void SignalFlagsToLine();
  // The run of this flow on this thread.
  TagExec Exec() { return {base_, this}; }

  TagTelBasic* main_ = nullptr;
  // The flow's program; a main script (and a function compiled at run time)
  // holds its share of it.
  std::shared_ptr<TagProgram> programOwner_;
  TagProgram* program_ = nullptr;
  // The program is frozen and shared: the instance adds to it nothing.
  bool frozen_ = false;
  // The script only compiles (its program is frozen for instances): it
  // owns no line.
  bool compileOnly_ = false;
  // A main script's frame: one variable per slot of the program.
  std::unique_ptr<TagVar[]> frame_;
  TagVar* base_ = nullptr;
  // What this flow added itself (see Vars()): variables, a function's
  // parameters (while it is compiled), literals.
  std::vector<std::unique_ptr<TagVar>> vars_;
  std::unordered_map<std::string, TagVar*> byName_;
  std::vector<std::unique_ptr<TagVar>> params_;
  std::vector<std::unique_ptr<TagVar>> constants_;
  std::vector<TagVar*> paramVars_;
  TagVar* retVal_ = nullptr;
  TagVar* tempVal_ = nullptr;
  // A main script's user functions (instances of the program's, then any
  // that RunLine compiled).
  std::vector<std::unique_ptr<TagTelBasic>> functions_;
  // RunLine's statements while they run, in a flow whose program is frozen.
  std::vector<std::unique_ptr<TagOper>> addedOps_;
  std::unique_ptr<class TagCompiler> compiler_;

 public:
  // Appends an operation (the compiler and RunLine).
  void AppendOperation(std::unique_ptr<TagOper> op);
  // The operations of the flow, with RunLine's statements.
  size_t OperationCount() const { return program_->operations.size() + addedOps_.size(); }
  // Removes operations from position `count` on (RunLine).
  void TruncateOperations(size_t count);
  TagVar* AddParam(std::string_view name);
  // A new user function of this main script, open for its definition.
  TagTelBasic* AddFunction(const std::string& name, const std::string& text, int32_t line);
  // The '}' closing a function's first '{' ends its definition.
  void EndFunctionDefinition();
  // Notes the handler statement at position (OnDisconn, OnSysQuit).
  void NoteHandler(int32_t TagProgram::*handler, int32_t position);
  // Counts a reference from flow `from` to this function, which keeps it
  // from being dropped as unused.
  void CountCaller(const std::string& from);
  // Notes that the compiler read a value of this line's own (see
  // TagProgram::lineDependent).
  void NoteLineDependent() {
    if (TagProgram* building = Building()) building->lineDependent = true;
  }
  // Notes a function's straight body (see TagProgram::straightReturn).
  void NoteStraightBody(std::vector<TagCalmStatement> body, TagReturn* ret);
};

// Process-wide number of configured lines (the `_linesCount` variable).
int32_t LinesCount();
void SetLinesCount(int32_t n);

}  // namespace vz
