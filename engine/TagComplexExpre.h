// Expression compilation: the one-operator splitter, the tokenizer and the
// precedence parser, and the choice of form for an assignment.
//
// Compilation happens on the thread that compiles the script (a load thread,
// or the line's run thread for Eval and RunLine); it creates variables in
// the script it is given.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TagCalculate.h"

namespace vz {

class TagTelBasic;

struct TagToken {
  enum Kind { kOperator = 1, kOperand = 2 };
  std::string text;
  Kind kind;
  size_t end;  // offset just past the token in the source
};

// The one-operator form: left operand, operator code, right operand.
struct SimpleSplit {
  std::string left, right;
  bool leftIsText = false, rightIsText = false;
  bool hasOp = false;
  char op = kOpAssign;
  bool multipleOps = false;  // a second operator was met: use the complex form
  std::string error;
};
SimpleSplit SplitSimple(std::string_view text);

// Resolves one operand as written (literal or variable name); nullptr with
// *error set ("表达式中的变量没有预先赋值:" or "语法错误:" and the operand).
TagVar* ResolveOperand(TagTelBasic* script, const std::string& text, bool isText, std::string* error);

class TagComplexExpre {
 public:
  explicit TagComplexExpre(TagTelBasic* script) : script_(script) {}

  // Splits text into tokens; false with error set on a bad character or two
  // operands in a row.
  bool Tokenize(std::string_view text);
  // Compiles text into steps whose last one writes target (entry key when
  // given). Empty with error set on failure.
  std::vector<TagCalcStep> Compile(std::string_view text, TagVar* target, TagVar* key);

  const std::vector<TagToken>& tokens() const { return tokens_; }
  bool additionChain() const { return additionChain_; }
  std::string error;
  std::string warning;

 private:
  TagVar* ParseLevel(int level);
  TagVar* ParseUnary();
  TagVar* ParsePostfix();
  TagVar* ParsePrimary();
  TagVar* Emit(char op, TagVar* left, TagVar* right);
  bool AtOperator() const;
  bool AtOperator(std::string_view op) const;
  TagVar* Fail(const char* suffix);

  TagTelBasic* script_;
  std::string_view source_;
  std::vector<TagToken> tokens_;
  size_t pos_ = 0;
  bool additionChain_ = false;
  std::vector<TagCalcStep> steps_;
};

// Compiles text as an expression (complex form) into a TagExpre writing target.
std::unique_ptr<TagExpre> CompileExpression(TagTelBasic* script, std::string_view text, TagVar* target, TagVar* key,
                                            std::string* error, std::string* warning);

// Compiles the right side of `target = text` in the first form that fits:
// one TagCalculate, a TagMulPlus for an addition chain, or a TagExpre.
std::unique_ptr<TagOper> CompileRightSide(TagTelBasic* script, std::string_view text, TagVar* target, TagVar* key,
                                          std::string* error, std::string* warning);

}  // namespace vz
