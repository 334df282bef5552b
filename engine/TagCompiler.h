// Statement compilation for one flow (a main script or a user function):
// classifying a line, compiling assignments, calls and control statements,
// and linking blocks so the interpreter can follow them.
//
// Owned by its TagTelBasic; used by the thread that compiles the script
// (and by the run thread for RunLine).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ControlOps.h"

namespace vz {

class TagTelBasic;
struct TagKeywordRow;

class TagCompiler {
 public:
  // A detached compiler compiles single statements (RunLine) that link to
  // nothing around them.
  explicit TagCompiler(TagTelBasic& flow, bool detached = false);

  // Compiles one logical line; 0 accepted (or nothing to compile), -1 error.
  int32_t Statement(std::string_view text, int32_t line);
  // Reports the constructs still open at the end of the file.
  void EndChecks();
  bool CommentOpen() const { return commentOpen_; }

 private:
  struct IfEntry {
    TagIf* op;
    int32_t depth;
    bool awaiting = false;  // a block or body of the chain is done; else may follow
    TagNull* elseOp = nullptr;
    std::vector<TagOper*> singleBodies;  // branch bodies that must continue at the exit
  };
  struct BraceEntry {
    TagNull* brace;
    TagOper* opener;  // the statement before the '{' (nullptr: a function body)
  };

  // --- line handling ---
  // 1: a statement starts at *start; 0: nothing to compile; -1: error.
  int SkipComments(std::string_view text, size_t* start);
  std::string CutTrailingComment(std::string_view body, std::string* note);
  int32_t Error(std::string_view message, bool warning = false);
  bool CheckBlockRules(const TagKeywordRow* row, bool plain);
  void CompleteAwaitingIf(const TagKeywordRow* row);
  void AttachSingleBody(TagOper* op);

  // --- statements ---
  int32_t Assignment(std::string_view body);
  int32_t IncDec(std::string_view body);
  int32_t Constant(std::string_view body);
  int32_t Function(std::string_view body);
  int32_t Include(std::string_view body);
  int32_t ByRow(const TagKeywordRow& row, std::string_view text, int consumed);
  int32_t UserCall(std::string_view text);
  int32_t DeclaredCall(const std::string& name, std::string_view afterParen);
  int32_t Builtin(const TagKeywordRow& row, std::string_view text);
  int32_t If(const TagKeywordRow& row, const std::vector<std::string>& parts);
  int32_t Else();
  int32_t Loop(const TagKeywordRow& row, const std::vector<std::string>& parts);
  int32_t ForIn(const std::string& part);
  // Gives a while or for loop its record in the flow's run state and opens it.
  int32_t OpenLoop(std::unique_ptr<TagWhile> loop);
  int32_t Switch(const TagKeywordRow& row, const std::vector<std::string>& parts);
  int32_t OpenBrace(std::string_view rest);
  int32_t CloseBrace(std::string_view rest);
  int32_t Jump(const TagKeywordRow& row);
  int32_t Return(std::string_view after);

  // --- pieces ---
  // Parses `name` or `name[key]` (blanks removed); false with an error reported.
  bool Target(std::string_view text, TagVar** var, TagVar** key);
  // A built-in argument: the variable itself for a single operand, else the
  // variable a pending expression computes (`into`, or a new intermediate).
  TagVar* Argument(const std::string& text, TagVar* into = nullptr);
  // Splits "(a, b)" after the name at commas up to the closing ')'.
  bool SplitArguments(std::string_view afterParen, std::vector<std::string>* args);
  bool CheckArgCount(const std::vector<std::string>& args, int32_t wanted);
  // A one-operator assignment for the parts of a for loop.
  std::unique_ptr<TagOper> ForPart(const std::string& text);
  TagVar* SingleOperand(const std::string& text);
  std::unique_ptr<TagExpre> Condition(const std::string& text);
  // Appends the operation to the flow and links it (the finishing step).
  TagOper* Finish(std::unique_ptr<TagOper> op, char kind);
  template <class T>
  T* Finish(std::unique_ptr<T> op, char kind) {
    return static_cast<T*>(Finish(std::unique_ptr<TagOper>(std::move(op)), kind));
  }
  void LinkAtNext(std::function<void(TagOper*)> link) { pendingLinks_.push_back(std::move(link)); }
  void CompleteChain(IfEntry entry);
  TagTelBasic& Main();

  TagTelBasic& flow_;
  const bool detached_;
  std::string source_;  // the statement as written
  std::string note_;    // trailing comment: note of variables the statement creates
  int32_t line_ = 0;
  int32_t depth_ = 0;
  bool commentOpen_ = false;
  int32_t commentLine_ = 0;
  std::vector<IfEntry> ifs_;
  std::vector<TagSwitch*> switches_;
  std::vector<TagWhile*> loops_;
  std::vector<BraceEntry> braces_;
  std::vector<std::unique_ptr<TagExpre>> pendingArgs_;
  TagVar* assignTarget_ = nullptr;
  TagVar* assignKey_ = nullptr;
  TagOper* last_ = nullptr;
  TagOper* expectBody_ = nullptr;   // if, else if, else, while, for: '{' or one statement
  TagOper* expectBrace_ = nullptr;  // switch, default, a function header: only '{'
  std::vector<TagCase*> pendingCases_;
  bool awaitFunctionBody_ = false;  // a function's first line must be '{'
  TagOper* bodyOwner_ = nullptr;    // the control statement this line is the body of
  std::vector<std::function<void(TagOper*)>> pendingLinks_;
};

}  // namespace vz
