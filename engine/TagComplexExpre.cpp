#include "engine/TagComplexExpre.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/ScriptLimits.h"
#include "engine/TagOperators.h"
#include "engine/TagTelBasic.h"
#include "engine/TextScan.h"

namespace vz {

namespace {

// The deepest nesting of '(' and '[' among the tokens.
int BracketDepth(const std::vector<TagToken>& tokens) {
  int depth = 0, deepest = 0;
  for (const TagToken& t : tokens) {
    if (t.kind != TagToken::kOperator) continue;
    if (t.text == "(" || t.text == "[") deepest = std::max(deepest, ++depth);
    // A stray closer may take the depth below zero; that does no harm here, because the parser
    // reports unmatched brackets itself.
    if (t.text == ")" || t.text == "]") --depth;
  }
  return deepest;
}

bool IsNumberText(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c) && c != '.') return false;
  }
  return true;
}

// Looks at the start only, so "5abc" counts as numeric here and is then refused by IsNumberText
// instead of being looked up as a variable. A lone "-" is not numeric.
bool LooksNumeric(std::string_view s) {
  return !s.empty() && (IsDigit(s[0]) || s[0] == '.' || (s[0] == '-' && s.size() > 1));
}

}  // namespace

// Scans once, filling left until an operator switches cur to right. The IsText flags tell an empty
// string literal from an operand that is absent, since both leave the text empty.
SimpleSplit SplitSimple(std::string_view t) {
  SimpleSplit r;
  std::string* cur = &r.left;
  bool* curIsText = &r.leftIsText;
  bool ended = false;  // the current operand was closed by a blank or a quote
  auto fail = [&](const char* msg) {
    r.error = msg;
    return r;
  };
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (IsBlank(c) || c == '\r' || c == '\n') {
      // Blanks close an operand only once it has begun, so leading blanks are skipped while "a b"
      // fails at b.
      ended = ended || !cur->empty() || *curIsText;
      ++i;
    } else if (c == ';') {
      for (++i; i < t.size(); ++i) {
        if (!IsBlank(t[i]) && t[i] != '\r' && t[i] != '\n') return fail("语法错误");
      }
    } else if (c == '"') {
      if (ended || !cur->empty()) return fail("语法错误: 缺少操作符");
      size_t end = ScanQuoted(t, i, cur);
      if (end == std::string_view::npos) return fail("语法错误: 字符串没有结束");
      *curIsText = true;
      ended = true;
      i = end;
    } else if (c == '\'' || c == ',' || c == ':' || c == '?') {
      // Must come before the operator test: a minus directly before a digit at the very start is a
      // sign. "-5 + a" gives left "-5" and operator '+', "-a" stays a unary minus, and in "a + -5"
      // the minus counts as a second operator.
      return fail("不支持的操作符");
    } else if (c == '-' && !r.hasOp && r.left.empty() && !r.leftIsText && i + 1 < t.size() && IsDigit(t[i + 1])) {
      r.left += c;
      ++i;
    } else if (size_t len = OperatorLength(t, i)) {
      if (r.hasOp) {
        // The one error that is not final: CompileRightSide reads this flag and hands the text to
        // the full parser.
        r.multipleOps = true;
        return fail("操作符错误: 出现多个操作符");
      }
      std::string_view op = t.substr(i, len);
      r.hasOp = true;
      // '!' with nothing before it is logical not; between two operands it means not equal.
      r.op = op == "!" ? char(r.left.empty() && !r.leftIsText ? kOpNot : kOpNe) : OperatorCode(op);
      cur = &r.right;
      curIsText = &r.rightIsText;
      ended = false;
      i += len;
    } else {
      if (ended) return fail("语法错误: 缺少操作符");
      *cur += c;
      ++i;
    }
  }
  for (auto [text, isText] : {std::pair{&r.left, r.leftIsText}, std::pair{&r.right, r.rightIsText}}) {
    if (!isText && LooksNumeric(*text) && !IsNumberText(*text)) return fail("语法错误");
  }
  return r;
}

// Returns null with *error set when the text is neither a number nor the name of an existing
// variable; an unknown name is not created here.
TagVar* ResolveOperand(TagTelBasic* script, const std::string& text, bool isText, std::string* error) {
  if (isText) return script->LiteralText(text);
  if (LooksNumeric(text)) {
    if (!IsNumberText(text)) {
      *error = "语法错误:" + text;
      return nullptr;
    }
    if (text.find('.') != std::string::npos) return script->LiteralFloat(std::strtod(text.c_str(), nullptr));
    // Read as 64 bits and then narrowed, so 4294967297 ends up as 1.
    return script->LiteralInt(static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10)));
  }
  if (!IsIdentifier(text)) {
    *error = "语法错误:" + text;
    return nullptr;
  }
  TagVar* v = script->FindVar(text);
  if (!v) *error = "表达式中的变量没有预先赋值:" + text;
  return v;
}

// String tokens keep their quotes so that ParsePrimary can tell them from names. Each token also
// records the offset just past it, which Fail uses to quote the source.
bool TagComplexExpre::Tokenize(std::string_view text) {
  source_ = text;
  tokens_.clear();
  size_t i = 0;
  int plusCount = 0, otherOps = 0;
  auto pushOperand = [&](std::string tok, size_t start, size_t end) {
    if (!tokens_.empty() && tokens_.back().kind == TagToken::kOperand) {
      error = "语法错误, 缺少操作符:" + Trim(text.substr(0, start)) + " " + tok;
      return false;
    }
    tokens_.push_back({std::move(tok), TagToken::kOperand, end});
    return true;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == ';') break;
    if (IsBlank(c) || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '"') {
      size_t end = ScanQuoted(text, i);
      if (end == std::string_view::npos) {
        error = "语法错误: 字符串没有结束";
        return false;
      }
      if (!pushOperand(std::string(text.substr(i, end - i)), i, end)) return false;
      i = end;
    } else if (static_cast<unsigned char>(c) >= 128) {
      // Strings were taken by the branch above, so bytes outside ASCII are refused only outside
      // quotes. The cast matters where char is signed.
      error = "非法字符";
      return false;
    } else if (size_t len = OperatorLength(text, i)) {
      std::string op(text.substr(i, len));
      if (op == "=") {
        op = "==";
        warning = "'='比较将来可能不再支持, 在表达式中最好使用'=='表示等于比较";
      }
      (op == "+" ? plusCount : otherOps)++;
      i += len;
      tokens_.push_back({std::move(op), TagToken::kOperator, i});
    } else {
      size_t start = i;
      // A number stops at the first character that is not a digit or dot, so "5abc" yields two
      // adjacent operands and pushOperand refuses it. The first character has already passed the
      // tests above, so at least one is consumed and the outer loop advances.
      bool number = IsDigit(c) || c == '.';
      while (i < text.size()) {
        char d = text[i];
        bool stop = number ? !(IsDigit(d) || d == '.')
                           : (IsBlank(d) || d == ';' || d == '"' || d == '\r' || d == '\n' ||
                              static_cast<unsigned char>(d) >= 128 || OperatorLength(text, i));
        if (stop) break;
        ++i;
      }
      if (!pushOperand(std::string(text.substr(start, i - start)), start, i)) return false;
    }
  }
  // Brackets count among the other operators. "a+b+c+d" qualifies with three plus signs; "a+b+c"
  // and "(a+b)+c+d" do not.
  additionChain_ = otherOps == 0 && plusCount >= 3;
  return true;
}

std::vector<TagCalcStep> TagComplexExpre::Compile(std::string_view text, TagVar* target, TagVar* key) {
  steps_.clear();
  pos_ = 0;
  std::vector<TagCalcStep> none;
  if (!Tokenize(text)) return none;
  if (tokens_.empty()) {
    error = "语法错误, 表达式为空！";
    return none;
  }
  bool anyOperand = false;
  for (auto& t : tokens_) anyOperand = anyOperand || t.kind == TagToken::kOperand;
  if (!anyOperand) {
    error = "语法错误, 缺少操作符!";
    return none;
  }
  // The parser recurses once per bracket level; refusing deep nesting here
  // keeps it inside a line's stack whoever compiles (scripts, Eval, RunLine).
  if (BracketDepth(tokens_) > kMaxSourceNesting) {
    error = Trim(source_) + " 表达式的括号嵌套太深";
    return none;
  }
  TagVar* value = ParseLevel(0);
  if (value && pos_ < tokens_.size()) {
    value = Fail(AtOperator(")") || AtOperator("]") ? "没有匹配的括号 " : "语法错误 ");
  }
  if (!value) return none;
  if (steps_.empty()) {
    steps_.push_back({kOpAssign, TagRef::To(value), TagRef(), TagRef::To(target), TagRef::To(key)});
  } else {
    steps_.back().target = TagRef::To(target);
    steps_.back().targetKey = TagRef::To(key);
  }
  return std::move(steps_);
}

bool TagComplexExpre::AtOperator() const {
  return pos_ < tokens_.size() && tokens_[pos_].kind == TagToken::kOperator;
}

bool TagComplexExpre::AtOperator(std::string_view op) const { return AtOperator() && tokens_[pos_].text == op; }

// Quotes the source up to and including the token at pos_, so callers must leave pos_ on the
// offending token.
TagVar* TagComplexExpre::Fail(const char* suffix) {
  size_t upTo = pos_ < tokens_.size() ? tokens_[pos_].end : source_.size();
  error = Trim(source_.substr(0, upTo)) + suffix;
  return nullptr;
}

TagVar* TagComplexExpre::Emit(char op, TagVar* left, TagVar* right) {
  TagVar* target = script_->NewIntermediate();
  steps_.push_back({op, TagRef::To(left), TagRef::To(right), TagRef::To(target), TagRef()});
  return target;
}

// Binary levels from the lowest precedence; each is left-associative.
TagVar* TagComplexExpre::ParseLevel(int level) {
  if (level == kBinaryLevels) return ParseUnary();
  TagVar* left = ParseLevel(level + 1);
  while (left && AtOperator()) {
    const TagOperatorRow* row = FindOperator(tokens_[pos_].text, 2);
    // An operator of another level, or one with no binary row, is left for the caller. The right
    // side is parsed one level higher, which makes "a-b-c" group as (a-b)-c.
    if (!row || row->level != level) break;
    ++pos_;
    TagVar* right = ParseLevel(level + 1);
    if (!right) return nullptr;
    left = Emit(row->code, left, right);
  }
  return left;
}

TagVar* TagComplexExpre::ParseUnary() {
  const TagOperatorRow* row = AtOperator() ? FindOperator(tokens_[pos_].text, 1) : nullptr;
  if (!row) return ParsePostfix();
  ++pos_;
  // The operand includes its indexes, so "-a[1]" negates the element. A second prefix operator is
  // not accepted without brackets.
  TagVar* operand = ParsePostfix();
  if (!operand) return nullptr;
  return row->code == kOpAssign ? Emit(kOpAssign, operand, nullptr) : Emit(row->code, nullptr, operand);
}

TagVar* TagComplexExpre::ParsePostfix() {
  TagVar* value = ParsePrimary();
  while (value && AtOperator("[")) {
    ++pos_;
    TagVar* key = ParseLevel(0);
    if (!key) return nullptr;
    if (!AtOperator("]")) return Fail("没有匹配的括号 ");
    ++pos_;
    // The result becomes the value for the next index: "a[b][c]" emits t1=a[b], then t1[c].
    value = Emit(kOpIndex, value, key);
  }
  return value;
}

TagVar* TagComplexExpre::ParsePrimary() {
  if (AtOperator("(")) {
    ++pos_;
    TagVar* value = ParseLevel(0);
    if (!value) return nullptr;
    if (!AtOperator(")")) return Fail("没有匹配的括号 ");
    ++pos_;
    return value;
  }
  if (pos_ >= tokens_.size() || tokens_[pos_].kind != TagToken::kOperand) return Fail("缺少可操作的数 ");
  if (pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].kind == TagToken::kOperator && tokens_[pos_ + 1].text == "(") {
    // Steps onto the '(' so that the message shows it.
    ++pos_;
    return Fail("复杂表达式内暂不支持函数调用 ");
  }
  const std::string& text = tokens_[pos_].text;
  std::string literal;
  bool isText = !text.empty() && text[0] == '"';
  if (isText) ScanQuoted(text, 0, &literal);
  TagVar* v = ResolveOperand(script_, isText ? literal : text, isText, &error);
  // On failure the message from ResolveOperand stands, since Compile does not replace it once the
  // value is null.
  if (v) ++pos_;
  return v;
}

std::unique_ptr<TagExpre> CompileExpression(TagTelBasic* script, std::string_view text, TagVar* target, TagVar* key,
                                            std::string* error, std::string* warning) {
  TagComplexExpre parser(script);
  auto steps = parser.Compile(text, target, key);
  *warning = parser.warning;
  if (steps.empty()) {
    *error = parser.error;
    return nullptr;
  }
  return std::make_unique<TagExpre>(std::move(steps));
}

namespace {

// Splits an addition chain at the '+' signs outside strings.
std::vector<std::string> SplitAtPlus(std::string_view text) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      size_t end = SkipQuoted(text, i);
      parts.back().append(text.substr(i, end - i));
      // The loop's own increment then lands just past the closing quote.
      i = end - 1;
    } else if (text[i] == '+') {
      parts.emplace_back();
    } else if (text[i] == ';') {
      break;
    } else {
      parts.back() += text[i];
    }
  }
  return parts;
}

std::unique_ptr<TagOper> CompileAdditionChain(TagTelBasic* script, std::string_view text, TagVar* target, TagVar* key,
                                              std::string* error) {
  std::vector<TagVar*> operands;
  for (const std::string& part : SplitAtPlus(text)) {
    SimpleSplit s = SplitSimple(part);
    if (s.hasOp || !s.error.empty()) {
      *error = s.hasOp ? "操作符错误: 出现多个操作符" : "语法错误";
      return nullptr;
    }
    TagVar* v = ResolveOperand(script, s.left, s.leftIsText, error);
    if (!v) return nullptr;
    operands.push_back(v);
  }
  return std::make_unique<TagMulPlus>(std::move(operands), target, key);
}

bool HasBraceOutsideString(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      i = SkipQuoted(text, i);
    } else if (text[i] == '{' || text[i] == '}') {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

std::unique_ptr<TagOper> CompileSingleOperator(TagTelBasic* script, const SimpleSplit& s, TagVar* target, TagVar* key,
                                               std::string* error) {
  // An empty string literal on the left is still an operand, so the leftIsText test keeps that
  // case binary.
  bool unary = s.hasOp && s.left.empty() && !s.leftIsText;
  TagVar* left = nullptr;
  TagVar* right = nullptr;
  if (!unary) {
    if (s.left.empty() && !s.leftIsText) {
      *error = "没有可操作的变量.";
      return nullptr;
    }
    if (!(left = ResolveOperand(script, s.left, s.leftIsText, error))) return nullptr;
  }
  if (s.hasOp) {
    if (s.right.empty() && !s.rightIsText) {
      *error = "没有可操作的变量.";
      return nullptr;
    }
    if (!(right = ResolveOperand(script, s.right, s.rightIsText, error))) return nullptr;
  }
  if (unary) {
    // Unary plus is compiled as a plain copy of its operand.
    if (s.op == kOpAdd) return std::make_unique<TagCalculate>(kOpAssign, right, nullptr, target, key);
    if (s.op != kOpSub && s.op != kOpNot && s.op != kOpCompl) {
      *error = "没有可操作的变量.";
      return nullptr;
    }
  }
  return std::make_unique<TagCalculate>(s.hasOp ? s.op : char(kOpAssign), left, right, target, key);
}

bool EndsWithSemicolon(std::string_view text) {
  std::string t = Trim(text);
  return !t.empty() && t.back() == ';';
}

}  // namespace

std::unique_ptr<TagOper> CompileRightSide(TagTelBasic* script, std::string_view text, TagVar* target, TagVar* key,
                                          std::string* error, std::string* warning) {
  std::string body = Trim(text);
  if (body.empty() || body == ";") {
    *error = "表达式为空";
    return nullptr;
  }
  if (HasBraceOutsideString(body)) {
    *error = "语法错误: '{'或'}'必需单独一行";
    return nullptr;
  }
  SimpleSplit s = SplitSimple(body);
  if (s.error.empty()) return CompileSingleOperator(script, s, target, key, error);
  // Brackets count as operators, so "(a)" and "a[1]" also reach the full parser. Other errors end
  // here, and only the unterminated string keeps its own message.
  if (!s.multipleOps) {
    *error = s.error == "语法错误: 字符串没有结束" ? s.error : "语法错";
    return nullptr;
  }
  // The semicolon is required on this path only; "a + b" has already compiled without one.
  if (!EndsWithSemicolon(body)) {
    *error = "缺少结束的分号";
    return nullptr;
  }
  TagComplexExpre probe(script);
  // SplitAtPlus runs only after Tokenize has accepted the text. If tokenizing fails or the chain
  // has too many operands, CompileExpression takes over, and it scans again and reports any error.
  if (probe.Tokenize(body) && probe.additionChain() && SplitAtPlus(body).size() <= TagMulPlus::kMaxOperands) {
    *warning = probe.warning;
    return CompileAdditionChain(script, body, target, key, error);
  }
  return CompileExpression(script, body, target, key, error, warning);
}

}  // namespace vz
