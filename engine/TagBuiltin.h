// The shared plumbing of built-in functions.
//
// Every built-in is a class Tag + its name derived from TagBuiltin. The
// compiler builds it through the factory registered for its keyword row,
// handing it the script and the argument variables in argument order (an
// argument written as a plain variable is that variable, so out-arguments
// write the caller's variable; constants ignore writes).
//
// A built-in belongs to a program that many instances run at once: it keeps
// no instance's state. Its arguments and its script are those of the
// instance that runs it on this thread (tExec, see TagRef.h); while the
// compiler builds it, they are those of the flow being compiled.
//
// Each topic file ends with one registration table:
//   const TagBuiltinEntry kStringBuiltins[] = {{"Substr(", Make<TagSubstr>}, ...};
//   void RegisterStringBuiltins() { RegisterBuiltins(kStringBuiltins); }
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagOper.h"
#include "engine/TagVar.h"

namespace vz {

class TagTelBasic;
class TagNvCall;
struct TagKeywordRow;

// What the compiler hands a built-in's factory.
struct TagArgs {
  TagTelBasic* script = nullptr;  // the flow the statement is compiled into (what its line is)
  const TagKeywordRow* row = nullptr;
  std::vector<TagVar*> vars;      // argument variables in argument order
  int32_t line = 0;               // source line of the statement
};

class TagBuiltin : public TagOper {
 public:
  explicit TagBuiltin(const TagArgs& a);
  void VisitRefs(const TagRefVisitor& visit) override;

  // A built-in that only computes from its arguments into variables (and
  // dictionaries) declares `static constexpr bool kOnlyComputes = true;`
  // beside its class, and the run loop runs it without looking at timers and
  // events (TagOper::onlyComputes). Anything that can block, sleep, signal,
  // start a timer, or touch the call, the shell, files or other threads
  // keeps this default. A class derived from one that declares it inherits
  // the declaration, so such a base must stay computing only.
  static constexpr bool kOnlyComputes = false;

 protected:
  int ArgCount() const { return static_cast<int>(argv_.size()); }
  // The argument variable itself (the shared NULL when absent).
  TagVar& Arg(int i) const { return i >= 0 && i < ArgCount() && argv_[i] ? argv_[i].Here() : TagVar::SharedNull(); }
  bool IsText(int i) const { return Arg(i).type() == kString; }
  int32_t IntArg(int i) const { return Arg(i).ToInt(); }
  double FloatArg(int i) const { return Arg(i).ToFloat(); }
  // The bytes of a text argument; empty for any other type.
  const std::string& TextArg(int i) const {
    const TagVar& v = Arg(i);
    return v.type() == kString ? v.text() : NoText();
  }
  // The argument's text form ("12", "2.5", "NULL").
  std::string TextFormArg(int i) const { return Arg(i).ToText(); }

  // Where a value built-in (kind 'v') writes its value: the assignment
  // target (its entry when the target has a key), else _retVal.
  TagVar& ResultVar();
  // A value built-in's text: into out-argument i and into the result variable.
  void SetTextValue(int i, std::string_view text);

  // Whether argument i may be edited in place as a text: 0 yes, -1 it is a
  // constant, -2 it is not a text.
  int32_t EditableText(int i) const;
  // dict[index] := text; a non-dictionary first becomes a new dictionary, a
  // constant receives nothing.
  static void SetIndexedText(TagVar& dict, int32_t index, std::string_view text);

  // The flow that runs this statement (its function or main script), and
  // its main script.
  TagTelBasic& Script() const { return *tExec.flow; }
  TagTelBasic& MainScript() const;
  // The line's call object; nullptr when the script runs without a line.
  TagNvCall* Call() const;
  int32_t LineNo() const;

 private:
  static const std::string& NoText();
  // Whether text stays readable while SetTextValue writes out and then the
  // result variable, so that it need not be copied first.
  bool TextSurvivesWrites(std::string_view text, const TagVar& out) const;

  std::vector<TagRef> argv_;
};

using TagBuiltinFactory = std::unique_ptr<TagOper> (*)(const TagArgs&);

struct TagBuiltinEntry {
  const char* name;  // the row's name, "Substr("
  TagBuiltinFactory make;
};

template <class T>
std::unique_ptr<TagOper> Make(const TagArgs& a) {
  auto op = std::make_unique<T>(a);
  if constexpr (requires { T::kOnlyComputes; }) op->onlyComputes = T::kOnlyComputes;
  return op;
}

// Registers factories by row name; called at start-up before any script is
// compiled. A later registration for the same row replaces an earlier one.
void RegisterBuiltins(std::span<const TagBuiltinEntry> entries);
// The factory of a row, or nullptr when no subsystem registered one.
TagBuiltinFactory BuiltinFactory(int position);

// Functions a script declares for itself while it is compiled (extension
// functions in shared libraries), called by name like a statement. The
// subsystem that provides them installs this at start-up.
class TagDeclaredFunctions {
 public:
  virtual ~TagDeclaredFunctions() = default;
  // The declared argument count (negative: any), or nullopt when the main
  // script declared no function of that name.
  virtual std::optional<int32_t> DeclaredArgCount(TagTelBasic& main, const std::string& name) = 0;
  // The call statement for a declared function.
  virtual std::unique_ptr<TagOper> MakeCall(const TagArgs& args, const std::string& name) = 0;
};
void SetDeclaredFunctions(TagDeclaredFunctions* provider);
TagDeclaredFunctions* DeclaredFunctions();

}  // namespace vz
