#include "engine/TagCompiler.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/Host.h"
#include "engine/ScriptLimits.h"
#include "engine/TagBuiltin.h"
#include "engine/TagComplexExpre.h"
#include "engine/TagKeyword.h"
#include "engine/TagTelBasic.h"
#include "engine/TextScan.h"

namespace vz {

namespace {

// Bounds the arguments of a call as well as the parameters of a function definition.
constexpr size_t kMaxArguments = 40;

// A statement that a loop's calm rounds may run: a calculation with no
// argument steps and no result target that does not touch the flow's
// _retVal, which the rounds leave as the loop's own step sets it.
bool IsPlainCalculation(const TagOper& op, TagRef retVal) {
  if (!op.args.empty() || op.resultTarget) return false;
  if (op.runCode == kRunCalc) return !static_cast<const TagCalculate&>(op).calc.Touches(retVal);
  return op.runCode == kRunExpre && !static_cast<const TagExpre&>(op).Touches(retVal);
}

// A call with variables for arguments of a function whose body runs
// calmly (its definition has ended before the loop does), its result in a
// plain variable. It writes _retVal itself, so neither its arguments nor
// its target may be that.
bool IsCalmCall(const TagOper& op, TagRef retVal) {
  if (op.runCode != kRunCall || !op.args.empty() || op.resultKey || op.resultTarget == retVal) return false;
  const auto& call = static_cast<const TagCall&>(op);
  return call.CallsCalmFunction() && std::find(call.argVars.begin(), call.argVars.end(), retVal) == call.argVars.end();
}

std::optional<TagCalmStatement> AsCalmStatement(TagOper& op, TagRef retVal) {
  if (IsCalmCall(op, retVal)) return TagCalmStatement{&op, nullptr, nullptr, static_cast<TagCall*>(&op)};
  if (!IsPlainCalculation(op, retVal)) return std::nullopt;
  return op.runCode == kRunCalc ? static_cast<TagCalculate&>(op).AsCalmStatement()
                                : static_cast<TagExpre&>(op).AsCalmStatement();
}

// Notes the body of a while or for loop when it holds nothing but plain
// calculations and calm calls between its braces.
void NoteCalmBody(TagForWhile& loop, const TagOper& end, TagRef retVal) {
  if (!loop.args.empty() || !loop.body || loop.body->partner != &end) return;
  std::vector<TagCalmStatement> body;
  for (TagOper* s = loop.body->successor; s != &end; s = s->successor) {
    std::optional<TagCalmStatement> statement = s ? AsCalmStatement(*s, retVal) : std::nullopt;
    if (!statement) return;
    body.push_back(*statement);
  }
  loop.calmBody = std::move(body);
}

// Notes a function body that is '{', plain calculations, a return (with no
// target) that does not read _retVal (the statements before it leave their
// results there) and '}'.
void NoteStraightBody(TagTelBasic& f) {
  const auto& ops = f.Operations();
  if (ops.size() < 3 || ops.front()->kind != '{' || ops.back()->kind != '}') return;
  TagOper& last = *ops[ops.size() - 2];
  if (last.runCode != kRunReturn || !last.args.empty() || last.resultTarget) return;
  auto& ret = static_cast<TagReturn&>(last);
  TagRef retVal = TagRef::To(f.RetVal());
  if (ret.expression ? ret.expression->Reads(retVal) : ret.value == retVal) return;
  std::vector<TagCalmStatement> body;
  for (size_t i = 1; i + 2 < ops.size(); ++i) {
    std::optional<TagCalmStatement> statement = AsCalmStatement(*ops[i], retVal);
    if (!statement || statement->call) return;
    body.push_back(*statement);
  }
  f.NoteStraightBody(std::move(body), &ret);
}

// Position of the first c outside string literals, or npos.
size_t FindOutsideStrings(std::string_view s, char c) {
  // Lets a caller find the '=' of an assignment whose index contains one: in a["="]=1 the quoted
  // sign at 3 is skipped and 6 is returned.
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '"') {
      i = SkipQuoted(s, i);
    } else if (s[i] == c) {
      return i;
    } else {
      ++i;
    }
  }
  return std::string_view::npos;
}

// Removes blanks and tabs outside string literals.
std::string Squeeze(std::string_view s) {
  // Quoted pieces are copied whole, so a [ "x y" ] becomes a["x y"] and the key keeps its blank.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '"') {
      size_t end = SkipQuoted(s, i);
      out.append(s.substr(i, end - i));
      i = end;
    } else {
      if (!IsBlank(s[i])) out += s[i];
      ++i;
    }
  }
  return out;
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name[0] == '"' || IsDigit(name[0])) return false;
  return name.find_first_of("\"!'();[]{}") == std::string_view::npos;
}

// The shape of a statement, read from its first tokens.
enum class Shape { kOther, kAssign, kAssignCall, kConst, kIncDec };

// Classifies by the leading tokens alone; the handlers still check the full syntax. Eight tokens
// are enough, as the longest pattern below has seven.
Shape ShapeOf(std::string_view s) {
  struct Token {
    bool word;
    std::string text;
  };
  std::vector<Token> t;
  for (size_t i = 0; i < s.size() && t.size() < 8;) {
    char c = s[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '"') {
      size_t end = SkipQuoted(s, i);
      // A literal counts as a word, so a["k"] = 1 matches the same pattern as a[i] = 1.
      t.push_back({true, std::string(s.substr(i, end - i))});
      i = end;
    } else if (std::strchr("(;{}+-*/[],%><=", c)) {
      t.push_back({false, std::string(1, c)});
      ++i;
    } else {
      size_t start = i;
      while (i < s.size() && !IsBlank(s[i]) && s[i] != '"' && !std::strchr("(;{}+-*/[],%><=", s[i])) ++i;
      t.push_back({true, std::string(s.substr(start, i - start))});
    }
  }
  // In a pattern, W stands for any word and every other entry for that exact punctuation token.
  auto is = [&](size_t i, const char* p) { return i < t.size() && (*p == 'W' ? t[i].word : !t[i].word && t[i].text == p); };
  auto seq = [&](std::initializer_list<const char*> pattern) {
    size_t i = 0;
    for (const char* p : pattern) {
      if (!is(i++, p)) return false;
    }
    return true;
  };
  if (seq({"W", "W", "="}) && t[0].text == "const") return Shape::kConst;
  // Has to precede the plain assignment, whose patterns also match the start of x = F(1). The
  // index must be a single word, in line with Target, which takes one operand there.
  if (seq({"W", "=", "W", "("}) || seq({"W", "[", "W", "]", "=", "W", "("})) return Shape::kAssignCall;
  if (seq({"W", "="}) || seq({"W", "[", "W", "]", "="})) return Shape::kAssign;
  bool numberOrText = !s.empty() && (s[0] == '"' || IsDigit(s[0]));
  // A single sign after the first word is enough here; IncDec then insists on a doubled one. A
  // line that starts with a number or a literal is left out, so 5 - x is not taken for a
  // decrement.
  if (!numberOrText && (seq({"W", "+"}) || seq({"W", "-"}) || is(0, "+") || is(0, "-"))) return Shape::kIncDec;
  return Shape::kOther;
}

// strchr also finds the terminating zero, so kind 0 has to be ruled out first.
bool IsControlKind(char k) { return k && std::strchr("iEewscd{}fn", k); }

}  // namespace

TagCompiler::TagCompiler(TagTelBasic& flow, bool detached)
    : flow_(flow), detached_(detached), awaitFunctionBody_(!detached && flow.IsFunction()) {}

TagTelBasic& TagCompiler::Main() { return *flow_.MainScript(); }

// Gives -1 for an error and 0 for a warning, so a handler can return the call directly. The report
// carries the line and source text that Statement stored last.
int32_t TagCompiler::Error(std::string_view message, bool warning) {
  flow_.ErrorLog(line_, message, source_, warning);
  return warning ? 0 : -1;
}

// Returns 1 with start at the first character of code, 0 when the line holds none, and -1 after
// reporting a stray closing mark. commentOpen_ carries an unclosed comment over to the following
// lines.
int TagCompiler::SkipComments(std::string_view text, size_t* start) {
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (commentOpen_) {
      // The rest of a line on which a comment closes is dropped.
      if (text.find("*/", i) != std::string_view::npos) commentOpen_ = false;
      return 0;
    }
    if (text.substr(i, 2) == "/*") {
      commentOpen_ = true;
      commentLine_ = line_;
      i += 2;
      continue;
    }
    if (text.substr(i, 2) == "*/") return Error("找不到匹配的起始注释/*");
    *start = i;
    return 1;
  }
}

// Returns the code before the comment and puts the comment's text into note, which becomes the
// description of a variable the statement creates. Code after a closed comment is dropped, and an
// unclosed one continues on the next line.
std::string TagCompiler::CutTrailingComment(std::string_view body, std::string* note) {
  size_t i = CommentStart(body);
  if (i == std::string_view::npos) return Trim(body);
  if (body.substr(i, 2) == "//") {
    *note = Trim(body.substr(i + 2));
  } else if (size_t close = body.find("*/", i + 2); close == std::string_view::npos) {
    commentOpen_ = true;
    commentLine_ = line_;
    *note = Trim(body.substr(i + 2));
  } else {
    *note = Trim(body.substr(i + 2, close - i - 2));
  }
  return Trim(body.substr(0, i));
}

int32_t TagCompiler::Statement(std::string_view text, int32_t line) {
  // The operations built below name the flow's variables for its frame,
  // and built-ins look at their arguments and script as they are built.
  TagExecScope compiling(flow_.Exec());
  line_ = line;
  source_ = Trim(text);
  size_t start = 0;
  if (int r = SkipComments(text, &start); r <= 0) return r;
  std::string_view rest = text.substr(start);
  if (rest.empty() || rest[0] == '\r' || rest[0] == '\n' || rest.substr(0, 2) == "//") return 0;
  note_.clear();
  std::string body = CutTrailingComment(rest, &note_);
  if (body.empty()) return 0;
  pendingArgs_.clear();
  assignTarget_ = assignKey_ = nullptr;

  Shape shape = ShapeOf(body);
  std::string_view callText = body;
  if (shape == Shape::kAssignCall) callText = std::string_view(body).substr(FindOutsideStrings(body, '=') + 1);
  while (!callText.empty() && IsBlank(callText[0])) callText.remove_prefix(1);
  int consumed = 0;
  const TagKeywordRow* row = nullptr;
  if (shape == Shape::kConst) {
    row = &TagKeyword::Table().Row(kRowConst);
  } else if (shape != Shape::kAssign && shape != Shape::kIncDec) {
    row = TagKeyword::Table().Recognise(callText, &consumed);
  }
  bool plain = !row || (!IsControlKind(row->kind) && row->position != kRowInclude);

  CompleteAwaitingIf(row);
  int32_t result = -1;
  if (CheckBlockRules(row, plain)) {
    switch (shape) {
      case Shape::kAssign: result = Assignment(body); break;
      case Shape::kIncDec: result = IncDec(body); break;
      case Shape::kConst: result = Constant(body); break;
      case Shape::kAssignCall: {
        std::string_view target = std::string_view(body).substr(0, FindOutsideStrings(body, '='));
        if (!Target(target, &assignTarget_, &assignKey_)) break;
        result = row ? ByRow(*row, callText, consumed) : UserCall(callText);
        break;
      }
      case Shape::kOther: result = row ? ByRow(*row, callText, consumed) : UserCall(callText); break;
    }
  }
  bodyOwner_ = nullptr;
  assignTarget_ = assignKey_ = nullptr;
  pendingArgs_.clear();
  return result;
}

// An if whose body has ended waits one statement for an else. Any other statement completes it,
// including the '}' of an enclosing block, which then becomes the inner if's exit before
// CloseBrace sets the outer if waiting.
void TagCompiler::CompleteAwaitingIf(const TagKeywordRow* row) {
  if (ifs_.empty() || !ifs_.back().awaiting) return;
  if (row && (row->position == kRowElse || row->position == kRowElseIf)) return;
  IfEntry done = std::move(ifs_.back());
  ifs_.pop_back();
  CompleteChain(std::move(done));
}

// Finish links operations in source order, so in "if (a)", "x=1", "else", "y=2", "z=3" the
// successor of x=1 is at first the else. Resetting the successors of the single bodies makes x=1
// go on to z=3, like the exits of the chain.
void TagCompiler::CompleteChain(IfEntry chain) {
  LinkAtNext([chain = std::move(chain)](TagOper* next) {
    chain.op->exit = next;
    for (TagIf* e : chain.op->elseIfs) e->exit = next;
    if (chain.elseOp) chain.elseOp->exit = next;
    for (TagOper* body : chain.singleBodies) body->successor = next;
  });
}

// Returns false after reporting one error. The broken expectation is cleared as well, so that the
// lines after it are not reported for the same missing brace.
bool TagCompiler::CheckBlockRules(const TagKeywordRow* row, bool plain) {
  char k = row ? row->kind : 0;
  if (awaitFunctionBody_) {
    if (k == '{') return true;
    awaitFunctionBody_ = false;
    Error("前面缺少'{'语句");
    return false;
  }
  if (expectBrace_ || !pendingCases_.empty()) {
    // Several cases may precede one block: "case 1", "case 2", '{'. After a switch or default
    // nothing but '{' will do.
    if (k == '{' || (k == 'c' && !pendingCases_.empty())) return true;
    expectBrace_ = nullptr;
    pendingCases_.clear();
    Error("前面缺少'{'语句");
    return false;
  }
  if (expectBody_) {
    if (k == '{') return true;
    if (!plain) {
      expectBody_ = nullptr;
      Error("前面缺少'{'语句");
      return false;
    }
    // The statement is the unbraced body; Finish attaches its operation to this owner.
    bodyOwner_ = expectBody_;
    expectBody_ = nullptr;
  }
  // Applies directly inside the switch's braces. Within a case block the innermost opener is the
  // case, so other statements are allowed there. '{' passes here and is judged by OpenBrace.
  if (!braces_.empty() && dynamic_cast<TagSwitch*>(braces_.back().opener) && k != 'c' && k != 'd' && k != '{' &&
      k != '}') {
    Error("在一个switch块里只能有case和default语句");
    return false;
  }
  return true;
}

TagOper* TagCompiler::Finish(std::unique_ptr<TagOper> op, char kind) {
  TagOper* raw = op.get();
  for (auto& e : pendingArgs_) raw->args.push_back(std::move(e));
  pendingArgs_.clear();
  if (assignTarget_) {
    raw->resultTarget = TagRef::To(assignTarget_);
    raw->resultKey = TagRef::To(assignKey_);
  } else if (kind == 'v') {
    raw->resultTarget = TagRef::To(flow_.RetVal());
  }
  raw->source = source_;
  raw->line = line_;
  raw->position = static_cast<int32_t>(flow_.OperationCount());
  raw->kind = kind;
  raw->depth = depth_;
  raw->control = depth_ > 0 && last_ ? last_->control : nullptr;
  if (last_) last_->successor = raw;
  flow_.AppendOperation(std::move(op));
  last_ = raw;
  auto links = std::move(pendingLinks_);
  pendingLinks_.clear();
  for (auto& link : links) link(raw);
  if (bodyOwner_) AttachSingleBody(raw);
  return raw;
}

void TagCompiler::AttachSingleBody(TagOper* op) {
  TagOper* owner = bodyOwner_;
  bodyOwner_ = nullptr;
  op->bodyStatement = true;
  if (auto* loop = dynamic_cast<TagWhile*>(owner)) {
    loop->body = op;
    op->successor = loop;
    loops_.pop_back();
    // The next Finish sets the body's successor to the operation after it, so the way back to the
    // loop has to be restored at that moment, together with the loop's exit.
    LinkAtNext([loop, op](TagOper* next) {
      loop->exit = next;
      op->successor = loop;
    });
  } else if (auto* cond = dynamic_cast<TagIf*>(owner)) {
    cond->thenTarget = op;
    // The else-if's own entry lies above that of its first if. Once it is gone, back() is the head
    // of the chain, which collects the bodies and waits for a further else.
    if (cond->owner) ifs_.pop_back();  // a single-statement else-if ends at once
    ifs_.back().singleBodies.push_back(op);
    ifs_.back().awaiting = true;
  } else if (owner && owner->kind == 'e') {
    IfEntry chain = std::move(ifs_.back());
    ifs_.pop_back();
    chain.op->elseTarget = op;
    chain.singleBodies.push_back(op);
    // Nothing can follow an else, so the chain is completed without waiting.
    CompleteChain(std::move(chain));
  }
}

// ---------------------------------------------------------------- pieces

bool TagCompiler::Target(std::string_view text, TagVar** var, TagVar** key) {
  // Resolves the left side of an assignment and returns false once an error is reported. An
  // unknown name is created as a variable; without an index key stays null.
  std::string t = Squeeze(text);
  std::string name = t;
  *key = nullptr;
  size_t bracket = FindOutsideStrings(t, '[');
  if (bracket != std::string::npos) {
    if (t.back() != ']') {
      Error("下标[]语法错误:");
      return false;
    }
    name = t.substr(0, bracket);
    // For a[i] the size is 4 and the bracket at 1, so the key text has 4 - 1 - 2 = 1 character, i.
    if (!(*key = SingleOperand(t.substr(bracket + 1, t.size() - bracket - 2)))) return false;
  }
  if (!IsValidName(name)) {
    Error("常量不可以赋值或者是非法的变量名");
    return false;
  }
  *var = flow_.FindVar(name);
  if (!*var) *var = flow_.AddVar(name, note_);
  if ((*var)->isConst) {
    Error("常量不可以赋值");
    return false;
  }
  return true;
}

// Accepts one operand without an operator, as an index, switch value, case value or for-in source
// needs. Returns null after reporting an error.
TagVar* TagCompiler::SingleOperand(const std::string& text) {
  SimpleSplit s = SplitSimple(Trim(text));
  if (!s.error.empty() || s.hasOp || (s.left.empty() && !s.leftIsText)) {
    Error("语法错误:" + Trim(text));
    return nullptr;
  }
  std::string error;
  TagVar* v = ResolveOperand(&flow_, s.left, s.leftIsText, &error);
  if (!v) Error(error);
  return v;
}

TagVar* TagCompiler::Argument(const std::string& raw, TagVar* into) {
  std::string text = Trim(raw);
  SimpleSplit s = SplitSimple(text);
  std::string error, warning;
  if (s.error.empty() && !s.hasOp) {
    TagVar* v = ResolveOperand(&flow_, s.left, s.leftIsText, &error);
    if (!v) Error(error);
    if (v && v->type() == kFunc && v->function() && v->function() != &flow_) {
      // A function passed as a value may be called through it: keep it.
      v->function()->CountCaller(flow_.Program().flowName);
    }
    return v;
  }
  TagVar* result = into ? into : flow_.NewIntermediate();
  auto expr = CompileExpression(&flow_, text, result, nullptr, &error, &warning);
  if (!warning.empty()) Error(warning, true);
  if (!expr) {
    Error(error);
    return nullptr;
  }
  pendingArgs_.push_back(std::move(expr));
  return result;
}

// Takes the text after '(' and stops at the ')' that closes it, ignoring what follows. Commas
// inside strings, parentheses and brackets do not split: a, F(b,c), "x,y") gives three arguments.
bool TagCompiler::SplitArguments(std::string_view s, std::vector<std::string>* args) {
  args->assign(1, std::string());
  int depth = 0;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      size_t end = SkipQuoted(s, i);
      args->back().append(s.substr(i, end - i));
      // The loop's own increment then lands on the character after the literal.
      i = end - 1;
      continue;
    }
    if (c == ')' && depth == 0) break;
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      args->emplace_back();
    } else {
      args->back() += c;
    }
  }
  if (args->size() > kMaxArguments) {
    Error("语法错误: 太多的参数");
    return false;
  }
  // The text ran out before the closing ')' was found.
  if (i >= s.size()) {
    Error("参数不可以为空");
    return false;
  }
  // An empty pair of parentheses leaves one blank piece, which means no arguments; a blank piece
  // among others is an error.
  if (args->size() == 1 && Trim(args->front()).empty()) {
    args->clear();
    return true;
  }
  for (auto& a : *args) {
    if (Trim(a).empty()) {
      Error("参数不可以为空");
      return false;
    }
  }
  return true;
}

// A negative wanted accepts any number. Blank pieces do not count: with 3 wanted, i=0;;i++ yields
// 2 and is refused.
bool TagCompiler::CheckArgCount(const std::vector<std::string>& args, int32_t wanted) {
  int32_t n = 0;
  for (auto& a : args) n += !Trim(a).empty();
  if (wanted < 0 || n == wanted) return true;
  Error(n > wanted ? "操作参数太多" : "操作参数不够");
  return false;
}

// The conditions of a flow share its TempVal as their result, so that value holds only until the
// next condition runs.
std::unique_ptr<TagExpre> TagCompiler::Condition(const std::string& text) {
  std::string error, warning;
  auto expr = CompileExpression(&flow_, text, flow_.TempVal(), nullptr, &error, &warning);
  if (!warning.empty()) Error(warning, true);
  if (!expr) Error(error);
  return expr;
}

// Compiles the first or last part of a for. The operation goes to the loop and is not appended to
// the flow, so it has no position of its own there.
std::unique_ptr<TagOper> TagCompiler::ForPart(const std::string& raw) {
  std::string text = Trim(raw);
  if (ShapeOf(text) == Shape::kIncDec) {
    std::string name = Squeeze(text);
    bool prefix = name.size() > 2 && (name[0] == '+' || name[0] == '-');
    char op = prefix ? name[0] : name.back();
    name = prefix ? name.substr(2) : name.substr(0, name.size() >= 2 ? name.size() - 2 : 0);
    // The variable must exist already, whereas the IncDec statement creates a missing one.
    TagVar* v = IsIdentifier(name) ? flow_.FindVar(name) : nullptr;
    if (!v) {
      Error("自加或自减的变量名不合法");
      return nullptr;
    }
    // An increment is an ordinary calculation: i++ becomes i := i + 1, with the literal 1 as right
    // operand.
    return std::make_unique<TagCalculate>(op, v, flow_.LiteralInt(1), v, nullptr);
  }
  size_t eq = FindOutsideStrings(text, '=');
  if (eq == std::string::npos) {
    Error("语法错");
    return nullptr;
  }
  TagVar *var, *key;
  if (!Target(text.substr(0, eq), &var, &key)) return nullptr;
  SimpleSplit s = SplitSimple(text.substr(eq + 1));
  if (s.multipleOps) {
    Error("操作符错误: 出现多个操作符");
    return nullptr;
  }
  std::string error, warning;
  auto op = CompileRightSide(&flow_, text.substr(eq + 1), var, key, &error, &warning);
  if (!op) Error(error);
  return op;
}

// ---------------------------------------------------------------- statements

int32_t TagCompiler::Assignment(std::string_view body) {
  size_t eq = FindOutsideStrings(body, '=');
  TagVar *var, *key;
  // The target comes first so that a new variable exists by the time the right side is compiled,
  // as in x = x + 1.
  if (!Target(body.substr(0, eq), &var, &key)) return -1;
  std::string error, warning;
  auto op = CompileRightSide(&flow_, body.substr(eq + 1), var, key, &error, &warning);
  if (!warning.empty()) Error(warning, true);
  if (!op) return Error(error);
  Finish(std::move(op), '=');
  return 0;
}

int32_t TagCompiler::IncDec(std::string_view body) {
  std::string t = Squeeze(body);
  while (!t.empty() && (t.back() == ';' || t.back() == ')')) t.pop_back();
  // The length test keeps a bare "++" from passing as an operator with an empty name.
  bool prefix = t.size() > 2 && (t.substr(0, 2) == "++" || t.substr(0, 2) == "--");
  bool postfix = t.size() > 2 && (t.substr(t.size() - 2) == "++" || t.substr(t.size() - 2) == "--");
  std::string name = prefix ? t.substr(2) : postfix ? t.substr(0, t.size() - 2) : std::string();
  if (!IsIdentifier(name)) return Error("自加或自减的变量名不合法");
  char op = prefix ? t[0] : t.back();
  TagVar* v = flow_.FindVar(name);
  if (!v) v = flow_.AddVar(name, note_);
  if (v->isConst) return Error("常量不可以赋值");
  Finish(std::make_unique<TagCalculate>(op, v, flow_.LiteralInt(1), v, nullptr), '=');
  return 0;
}

int32_t TagCompiler::Constant(std::string_view body) {
  std::string_view rest = body.substr(body.find("const") + 5);
  size_t eq = FindOutsideStrings(rest, '=');
  std::string name = Trim(rest.substr(0, eq));
  std::string rhs = Trim(rest.substr(eq + 1));
  if (!IsIdentifier(name)) return Error("常量不可以赋值或者是非法的变量名");
  SimpleSplit s = SplitSimple(rhs);
  if (s.hasOp || s.multipleOps) return Error("常量定义错误，不能运算");
  TagVar* value = nullptr;
  std::string error;
  if (s.error.empty() && !s.left.empty() && (s.leftIsText || IsDigit(s.left[0]) || s.left[0] == '-' || s.left[0] == '.')) {
    value = ResolveOperand(&flow_, s.left, s.leftIsText, &error);
  } else if (s.error.empty() && s.leftIsText) {
    value = flow_.LiteralText("");
  } else if (s.error.empty()) {
    value = flow_.FindVar(s.left);
    if (value && !value->isConst) value = nullptr;
  }
  if (!value) return Error("常量定义错误，=号右边必须为常量");
  // The line's number and type are constants whose values differ from line
  // to line: a program that read them is its line's own.
  for (const std::string& read : {s.left, name}) {
    if (read == "_lineNo" || read == "_lineType") Main().NoteLineDependent();
  }
  if (TagVar* existing = flow_.FindVar(name)) {
    bool same = existing->isConst && existing->type() == value->type() && VarEqual(*existing, *value);
    return Error("常量重复定义", same);
  }
  TagVar* c = flow_.AddVar(name, note_);
  c->ForceAssign(*value);
  c->isConst = true;
  return 0;
}

int32_t TagCompiler::Function(std::string_view body) {
  TagTelBasic& main = Main();
  if (flow_.IsFunction() || main.compile.definingFunction) return Error("函数定义错误: 语法错");
  std::string_view rest = body.substr(body.find("function") + 8);
  size_t open = rest.find('(');
  size_t close = rest.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return Error("函数定义错误: 语法错");
  }
  std::string name = Trim(rest.substr(0, open));
  if (!IsIdentifier(name)) return Error("函数定义错误: 语法错");
  for (auto& f : main.Functions()) {
    if (f->Program().flowName == name) return Error("函数定义错误: 重复定义");
  }
  if (TagKeyword::Table().FindBuiltin(name + "(")) return Error("函数定义错误: 和系统函数重名");
  std::vector<std::string> params;
  std::string list = Squeeze(rest.substr(open + 1, close - open - 1));
  if (!list.empty()) {
    size_t from = 0;
    for (;;) {
      size_t comma = list.find(',', from);
      params.push_back(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  for (auto& p : params) {
    if (p.empty()) return Error("参数不可以为空");
    if (!IsValidName(p)) return Error("函数定义错误: 参数名不合法");
  }
  if (params.size() > kMaxArguments) return Error("语法错误: 太多的参数");
  if (main.FindVar(name)) return Error("函数定义错误: 函数名已经被定义为变量或常量");
  TagTelBasic* f = main.AddFunction(name, source_, line_);
  for (auto& p : params) f->AddParam(p);
  main.AddVar(name, note_)->DefineFunction(name, note_, f, true);
  return 0;
}

int32_t TagCompiler::Include(std::string_view body) {
  if (flow_.IsFunction()) return Error("在函数里不可以使用包含文件语句");
  std::string_view rest = body.substr(body.find("#include") + 8);
  while (!rest.empty() && IsBlank(rest[0])) rest.remove_prefix(1);
  // The closing mark depends on the opening one; any other first character leaves closing at 0 and
  // the statement is refused.
  char closing = rest.empty() ? 0 : rest[0] == '"' ? '"' : rest[0] == '<' ? '>' : 0;
  size_t end = closing ? rest.find(closing, 1) : std::string_view::npos;
  if (end == std::string_view::npos || end == 1) return Error("语法错：得不到有效的文件名");
  // The file is compiled on the spot, before the next line of this one. Its result is not looked
  // at here.
  Main().CompileFile(line_, std::string(rest.substr(1, end - 1)));
  return 0;
}

int32_t TagCompiler::UserCall(std::string_view text) {
  size_t paren = text.find('(');
  if (paren == std::string_view::npos) return Error("不可辨识的关键字");
  std::string name = Squeeze(text.substr(0, paren));
  TagVar* fn = IsIdentifier(name) ? flow_.FindVar(name) : nullptr;
  if (!fn) return DeclaredCall(name, text.substr(paren + 1));
  std::vector<std::string> args;
  if (!SplitArguments(text.substr(paren + 1), &args)) return -1;
  TagTelBasic* target = fn->type() == kFunc ? fn->function() : nullptr;
  if (target && !CheckArgCount(args, static_cast<int32_t>(target->ParamCount()))) return -1;
  std::vector<TagVar*> vars;
  for (auto& a : args) {
    TagVar* v = Argument(a);
    if (!v) return -1;
    vars.push_back(v);
  }
  if (target && target != &flow_) target->CountCaller(flow_.Program().flowName);
  Finish(std::make_unique<TagCall>(fn, flow_, vars), 'R');
  return 0;
}

int32_t TagCompiler::DeclaredCall(const std::string& name, std::string_view afterParen) {
  TagDeclaredFunctions* declared = DeclaredFunctions();
  std::optional<int32_t> count;
  // An empty count covers both cases, no declarations at all and a name that is not among them.
  if (declared && IsIdentifier(name)) count = declared->DeclaredArgCount(Main(), name);
  if (!count) return Error("不可辨识的关键字");
  std::vector<std::string> args;
  if (!SplitArguments(afterParen, &args) || !CheckArgCount(args, *count)) return -1;
  // There is no keyword row for a declared function, hence the null.
  TagArgs a{&flow_, nullptr, {}, line_};
  for (auto& text : args) {
    TagVar* v = Argument(text);
    if (!v) return -1;
    a.vars.push_back(v);
  }
  Finish(declared->MakeCall(a, name), 'g');
  return 0;
}

int32_t TagCompiler::ByRow(const TagKeywordRow& row, std::string_view text, int consumed) {
  std::string_view after = text.substr(consumed);
  switch (row.position) {
    case kRowOpen: return OpenBrace(after);
    case kRowClose: return CloseBrace(after);
    case kRowElse: return Else();
    case kRowBreak:
    case kRowContinue: return Jump(row);
    // Function, Include and Constant search for their own keyword, so they get the whole text
    // rather than what follows it.
    case kRowFunction: return Function(text);
    case kRowInclude: return Include(text);
    case kRowConst: return Constant(text);
    case kRowReturn: return Return(after);
    default: break;
  }
  bool controlArgs = std::strchr("iEwscd", row.kind) != nullptr;
  if (!controlArgs) return Builtin(row, after);
  // Control statements: the text after "(" up to the last ")" split at ';'.
  std::string inner = Trim(after);
  if (inner.empty() || inner.back() != ')') return Error("参数不可以为空");
  inner.pop_back();
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') {
      size_t end = SkipQuoted(inner, i);
      parts.back().append(inner, i, end - i);
      i = end - 1;
    } else if (inner[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += inner[i];
    }
  }
  if (parts.size() == 1 && Trim(parts[0]).empty()) parts.clear();
  // A for with a single part can only be the "x in list" form; the other form has three parts.
  if (row.position == kRowFor && parts.size() == 1) return ForIn(parts[0]);
  if (!CheckArgCount(parts, row.argCount)) return -1;
  switch (row.kind) {
    case 'i':
    case 'E': return If(row, parts);
    case 'w': return Loop(row, parts);
    default: return Switch(row, parts);
  }
}

int32_t TagCompiler::Builtin(const TagKeywordRow& row, std::string_view after) {
  std::vector<std::string> args;
  if (row.argCount >= 0) {
    if (!SplitArguments(after, &args) || !CheckArgCount(args, row.argCount)) return -1;
  }
  TagArgs a{&flow_, &row, {}, line_};
  for (auto& text : args) {
    TagVar* v = Argument(text);
    if (!v) return -1;
    a.vars.push_back(v);
  }
  TagBuiltinFactory make = BuiltinFactory(row.position);
  std::unique_ptr<TagOper> op = make ? make(a) : nullptr;
  if (!op) return Error("不可辨识的关键字");
  TagOper* raw = Finish(std::move(op), row.kind);
  // A handler is where the flow goes on a hang-up or a quit: a statement
  // RunLine compiles is gone once it has run, so it installs none.
  bool installs = !flow_.IsFunction() && !detached_;
  switch (row.position) {
    case kRowCloseHandler:
      Error("最好不要使用将来可能不支持的Close()函数, 请使用OnDisconn()函数", true);
      [[fallthrough]];
    case kRowOnDisconn:
      if (installs) flow_.NoteHandler(&TagProgram::disconnectPos, raw->position);
      break;
    case kRowOnSysQuit:
      if (installs) flow_.NoteHandler(&TagProgram::sysQuitPos, raw->position);
      break;
    case kRowIsSysQuit: Error("最好不要使用将来可能不支持的IsSysQuit()函数, 请使用OnSysQuit()函数", true); break;
    default: break;
  }
  return 0;
}

int32_t TagCompiler::If(const TagKeywordRow& row, const std::vector<std::string>& parts) {
  bool elseIf = row.position == kRowElseIf;
  // The top entry must be a chain head at this same depth. An entry with an owner is an else-if
  // that has not ended, and one from another depth belongs to a different block.
  if (elseIf && (ifs_.empty() || ifs_.back().op->owner || ifs_.back().depth != depth_)) {
    return Error("找不到匹配的if语句");
  }
  // Compiled before anything is stored, so a faulty condition leaves no operation behind.
  auto cond = Condition(parts[0]);
  if (!cond) return -1;
  TagIf* op = Finish(std::make_unique<TagIf>(std::move(cond)), row.kind);
  if (elseIf) {
    // The owner is the first if of the chain, not the previous else-if, so one list holds every
    // branch whose exit CompleteChain has to set.
    op->owner = ifs_.back().op;
    op->owner->elseIfs.push_back(op);
    ifs_.back().awaiting = false;
  }
  // An else-if lies above its head until its body ends; then the head is on top again and waits.
  ifs_.push_back(IfEntry{op, depth_, false, nullptr, {}});
  expectBody_ = op;
  return 0;
}

// The else is an operation without effect of its own that marks the branch. No new entry is
// pushed: the chain head keeps a pointer to it.
int32_t TagCompiler::Else() {
  if (ifs_.empty() || ifs_.back().op->owner || ifs_.back().depth != depth_) return Error("找不到匹配的if语句");
  TagNull* op = Finish(std::make_unique<TagNull>(), 'e');
  ifs_.back().elseOp = op;
  ifs_.back().awaiting = false;
  expectBody_ = op;
  return 0;
}

int32_t TagCompiler::Loop(const TagKeywordRow& row, const std::vector<std::string>& parts) {
  std::unique_ptr<TagOper> init, step;
  std::string cond = parts[0];
  if (row.position == kRowFor) {
    // The first part is compiled before the last and before the condition, because it may create
    // the loop variable: in for(i=0;i<3;i++) the i++ fails unless i exists.
    if (!(init = ForPart(parts[0])) || !(step = ForPart(parts[2]))) return -1;
    cond = parts[1];
  }
  auto condition = Condition(cond);
  if (!condition) return -1;
  return OpenLoop(std::make_unique<TagForWhile>(std::move(condition), std::move(init), std::move(step)));
}

int32_t TagCompiler::OpenLoop(std::unique_ptr<TagWhile> loop) {
  loop->slot = flow_.runState.AddLoop();
  auto* op = Finish(std::move(loop), 'w');
  loops_.push_back(op);
  expectBody_ = op;
  return 0;
}

int32_t TagCompiler::ForIn(const std::string& part) {
  std::vector<std::string> words;
  std::string word;
  // The added blank flushes the last word: "x in list" gives x, in and list. Splitting ignores
  // quotes, so a source containing a blank yields too many words and is refused.
  for (char c : part + " ") {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.size() != 3 || words[1] != "in" || !IsIdentifier(words[0])) return Error("for语句语法错误");
  TagVar* loopVar = flow_.FindVar(words[0]);
  if (!loopVar) loopVar = flow_.AddVar(words[0], note_);
  TagVar* source = SingleOperand(words[2]);
  if (!source) return -1;
  return OpenLoop(std::make_unique<TagForIn>(loopVar, source));
}

// Handles switch, case and default. The last two need an open switch and belong to the innermost
// one.
int32_t TagCompiler::Switch(const TagKeywordRow& row, const std::vector<std::string>& parts) {
  if (row.kind != 's' && switches_.empty()) return Error("找不到匹配的switch语句");
  if (row.kind == 'd') {
    expectBrace_ = Finish(std::make_unique<TagNull>(), 'd');
    return 0;
  }
  TagVar* value = SingleOperand(parts[0]);
  if (!value) return -1;
  if (row.kind == 'c') {
    // Kept until '{' opens the block, so that consecutive cases can share it.
    pendingCases_.push_back(Finish(std::make_unique<TagCase>(value), 'c'));
    return 0;
  }
  auto* op = Finish(std::make_unique<TagSwitch>(value), 's');
  switches_.push_back(op);
  expectBrace_ = op;
  return 0;
}

int32_t TagCompiler::OpenBrace(std::string_view rest) {
  if (!Trim(rest).empty()) return Error("语法错误: '{'必需单独一行");
  TagOper* opener = nullptr;
  if (awaitFunctionBody_) {
    awaitFunctionBody_ = false;
  } else if (!pendingCases_.empty()) {
    // The first case stands for the whole group as the block's opener.
    opener = pendingCases_.front();
  } else if (expectBody_ || expectBrace_) {
    opener = expectBody_ ? expectBody_ : expectBrace_;
  } else {
    return Error("'{'前面一行必须有相应的流程控制语句");
  }
  // The compiler keeps blocks on its own stacks, but debugger views and
  // every reader of the flow get a bound far above any real script.
  if (depth_ >= kMaxSourceNesting) return Error("语句块嵌套太深");
  // Taken before the state is cleared; the cases are needed once the brace exists.
  std::vector<TagCase*> cases = std::move(pendingCases_);
  pendingCases_.clear();
  expectBody_ = expectBrace_ = nullptr;
  TagNull* brace = Finish(std::make_unique<TagNull>(), '{');
  bool inSwitch = opener && (opener->kind == 'c' || opener->kind == 'd');
  // A case or default block is controlled by its switch, other blocks by their opener; a
  // function's outer brace has none.
  brace->control = inSwitch ? switches_.back() : opener;
  braces_.push_back({brace, opener});
  // Raised after the brace is stored, while CloseBrace lowers it before storing '}', so both
  // braces of a pair carry the same depth.
  ++depth_;
  if (!opener) return 0;
  switch (opener->kind) {
    case 'i':
    case 'E': static_cast<TagIf*>(opener)->thenTarget = brace; break;
    case 'e': ifs_.back().op->elseTarget = brace; break;
    case 'w': static_cast<TagWhile*>(opener)->body = brace; break;
    case 'c':
      for (TagCase* c : cases) {
        // Values and targets stay parallel: "case 1", "case 2" and one block add two values and
        // the same brace twice.
        switches_.back()->caseValues.push_back(c->value);
        switches_.back()->caseTargets.push_back(brace);
      }
      break;
    case 'd':
      // Reported after the brace is on the stack, so the block's '}' still finds its partner.
      if (switches_.back()->defaultTarget) return Error("在一个switch块里不允许有多个default语句");
      switches_.back()->defaultTarget = brace;
      break;
    default: break;
  }
  return 0;
}

int32_t TagCompiler::CloseBrace(std::string_view rest) {
  if (!Trim(rest).empty()) return Error("语法错误: '}'必需单独一行");
  if (braces_.empty()) return Error("找不到匹配的'{'语句");
  BraceEntry open = braces_.back();
  braces_.pop_back();
  --depth_;
  TagEnd* end = Finish(std::make_unique<TagEnd>(), '}');
  end->partner = open.brace;
  open.brace->partner = end;
  end->control = open.brace->control;
  TagOper* opener = open.opener;
  if (!opener) {
    if (flow_.IsFunction() && braces_.empty()) {
      NoteStraightBody(flow_);
      Main().EndFunctionDefinition();
    }
    return 0;
  }
  switch (opener->kind) {
    case 'e': {
      IfEntry chain = std::move(ifs_.back());
      ifs_.pop_back();
      CompleteChain(std::move(chain));
      break;
    }
    case 'E':
      ifs_.pop_back();
      ifs_.back().awaiting = true;
      break;
    case 'i': ifs_.back().awaiting = true; break;
    case 'w': {
      TagWhile* loop = loops_.back();
      loops_.pop_back();
      if (loop->runCode == kRunLoop) NoteCalmBody(*static_cast<TagForWhile*>(loop), *end, TagRef::To(flow_.RetVal()));
      LinkAtNext([loop](TagOper* next) { loop->exit = next; });
      break;
    }
    case 's': {
      TagSwitch* sw = switches_.back();
      switches_.pop_back();
      LinkAtNext([sw](TagOper* next) { sw->exit = next; });
      break;
    }
    default: break;
  }
  return 0;
}

int32_t TagCompiler::Jump(const TagKeywordRow& row) {
  bool isBreak = row.position == kRowBreak;
  // Switches are not consulted: a break inside a case leaves the surrounding loop, and without a
  // loop it is an error.
  if (loops_.empty()) return Error(isBreak ? "找不到匹配的while语句" : "找不到匹配的while语句或for语句");
  std::unique_ptr<TagOper> op;
  if (isBreak) {
    op = std::make_unique<TagBreak>();
  } else {
    op = std::make_unique<TagContinue>();
  }
  // The right side of the assignment is evaluated first. That matters when the jump is the loop's
  // single-statement body, because Finish then takes the loop off the stack.
  Finish(std::move(op), row.kind)->partner = loops_.back();
  return 0;
}

int32_t TagCompiler::Return(std::string_view after) {
  std::vector<std::string> args;
  if (!SplitArguments(after, &args) || !CheckArgCount(args, 1)) return -1;
  // An expression computes straight into the flow's _retVal, where the
  // return leaves its value anyway.
  TagVar* value = Argument(args[0], flow_.RetVal());
  if (!value) return -1;
  std::unique_ptr<TagExpre> expression;
  if (!pendingArgs_.empty()) {
    expression = std::move(pendingArgs_.back());
    pendingArgs_.pop_back();
  }
  Finish(std::make_unique<TagReturn>(value, flow_.RetVal(), std::move(expression)), 'r');
  return 0;
}

void TagCompiler::EndChecks() {
  // An if at the very end is still waiting for an else and counts as finished. What remains on the
  // stacks afterwards was never closed.
  while (!ifs_.empty() && ifs_.back().awaiting && !ifs_.back().op->owner) {
    IfEntry done = std::move(ifs_.back());
    ifs_.pop_back();
    CompleteChain(std::move(done));
  }
  auto report = [&](const char* fmt, const TagOper* op) {
    // Names the line where the open statement began, not the last line read, and passes no source
    // text.
    flow_.ErrorLog(op->line, Format(fmt, op->line), "", false);
  };
  for (auto& e : ifs_) report("if语句没有结束 (行数:%d)", e.op);
  for (auto* l : loops_) report("while语句没有结束 (行数:%d)", l);
  for (auto* s : switches_) report("switch语句没有结束 (行数:%d)", s);
  for (auto& b : braces_) report("{语句没有相应的} (行数:%d)", b.brace);
  if (commentOpen_) flow_.ErrorLog(commentLine_, "注释没有结束", "", false);
}

}  // namespace vz
