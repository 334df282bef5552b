/*
 * Turns script source into a compiled instance and takes it down again. CompileFile reads a file,
 * joins continued lines and hands each statement to the function being defined, or else to the
 * script itself. Names resolve in the instance first and then in its main script, which also keeps
 * the error counts for its functions. Unused functions must go before the last SplitViews, since
 * debugger positions count the operations of the functions that remain.
 */
#include "engine/TagTelBasic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Host.h"
#include "engine/RunStates.h"
#include "engine/TStdOut.h"
#include "engine/TagCompiler.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagSysTimers.h"
#include "platform/Clock.h"
#include "platform/Metrics.h"

namespace vz {

namespace {

TagMetric& g_compileErrors =
    Metric(MetricKind::kCounter, "vuzir_script_compile_errors_total", "Errors recorded while compiling scripts");

std::atomic<int32_t> g_linesCount{0};

// A physical line keeps at most this many characters.
constexpr size_t kMaxLineChars = 1024;

std::string ErrorLogName(int32_t line) { return Format("errmsg%d.txt", line); }

// Physical lines end at CR, LF or CR LF; each keeps at most kMaxLineChars.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(i, std::min(end - i, kMaxLineChars)));
    i = end;
    // Skipping CR and then LF takes a CR LF pair as one break, so "a\r\n\r\nb" gives "a", "" and
    // "b". A break at the very end adds no empty line.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace

TagProgram::~TagProgram() = default;

int32_t LinesCount() { return g_linesCount.load(); }
void SetLinesCount(int32_t n) { g_linesCount.store(n); }

TagTelBasic::TagTelBasic() {
  SignalFlagsToLine();
  runState.timers = std::make_unique<TagSysTimers>();
  runState.print = std::make_unique<TStdOut>();
  compiler_ = std::make_unique<TagCompiler>(*this);
  CreateSystemVars(0, 0, "");
}

// A function's own _tempVal and _retVal hide the main script's in FindVar. It makes no timers or
// print output, as Timers() and PrintOut() use the main script's.
TagTelBasic::TagTelBasic(TagTelBasic* main, const std::string& name, const std::string& text)
    : main_(main) {
  program.functionText = text;
  program.flowName = name;
  settings.lineNo = main->settings.lineNo;
  settings.call = main->settings.call;
  SignalFlagsToLine();
  compiler_ = std::make_unique<TagCompiler>(*this);
  AddVar("_tempVal", "临时变量");
  AddVar("_retVal", "操作返回值")->SetInt(-1);
}

// The file is compiled at once, and resultCode tells the outcome: kScriptFailed for an unusable
// line or at least one error, kScriptCompiled otherwise. Warnings alone do not fail a script.
TagTelBasic::TagTelBasic(const std::string& file, int32_t line, TagNvCall* lineCall, TagTelBasic* parentScript)
    : parent(parentScript) {
  settings.lineNo = line;
  settings.scriptFile = file;
  settings.call = lineCall;
  SignalFlagsToLine();
  runState.timers = std::make_unique<TagSysTimers>();
  runState.print = std::make_unique<TStdOut>();
  compiler_ = std::make_unique<TagCompiler>(*this);
  compile.removeUnused = true;
  // Records are appended, so a log left by an earlier compile would mix with this one's.
  std::remove(ErrorLogName(settings.lineNo).c_str());
  if (!settings.call || settings.call->initResult < 0) {
    resultCode = kScriptFailed;
    return;
  }
  CreateSystemVars(settings.call->lineType, LinesCount(), file);
  // Must come before the compile, so that statements find the parent's names.
  if (parent && parent->MainScript()->settings.shareEnvironment) ImportParentVars();
  uint32_t started = TickMs();
  CompileFile(0, file);
  double seconds = (TickMs() - started) / 1000.0;
  compiler_->EndChecks();
  if (compile.definingFunction) {
    compile.definingFunction->compiler_->EndChecks();
    ErrorLog(compile.definingFunction->compile.definitionLine,
             Format("函数定义没有结束 (行数:%d)", compile.definingFunction->compile.definitionLine), "", false);
  }
  if (compile.removeUnused) RemoveUnusedFunctions();
  resultCode = kScriptCompiled;
  if (compile.errorCount > 0) {
    std::string summary = Format("总错误数: %d; 总警告数: %d; 编译时间: %.3f秒", compile.errorCount,
                                 compile.warningCount, seconds);
    // Written directly, not through ErrorLog, so the summary does not count as one more error;
    // 9999 selects the summary format.
    AppendErrorRecord(9999, summary, "编译结束");
    if (!parent) {
      Shell().ShowMessage("出错了", summary + ",\r" + Format("编译结束, 请参看错误日志errmsg%d.txt", settings.lineNo));
      Shell().OpenDocument(ErrorLogName(settings.lineNo));
    }
    resultCode = kScriptFailed;
  }
  SplitViews();
}

static void SignalRunFlagsTo(TagTelBasic& s, TagWakeEvent* wake) {
  TagRunState& r = s.runState;
  for (TagWakeFlag* flag : {&r.stop, &r.leave, &r.quitRequested, &r.reloadRequested, &r.pause, &r.stepOnce}) {
    flag->SignalTo(wake);
  }
}

TagWakeEvent& TagTelBasic::RunWake() {
  if (settings.call) return settings.call->wake;
  // The functions of a script without a line wake the waits of its run.
  return main_ ? main_->RunWake() : runState.ownWake;
}

void TagTelBasic::SignalFlagsToLine() { SignalRunFlagsTo(*this, &RunWake()); }

TagTelBasic::~TagTelBasic() {
  // Nothing waits on a script being destroyed, and its call may be gone
  // already: the flags set below signal nothing.
  SignalRunFlagsTo(*this, nullptr);
  runState.services[kSlotSpeech].reset();
  // Functions and child scripts use a line they do not own, so they must neither delete its voice
  // files nor abort it.
  bool ownsLine = !main_ && !parent && settings.call;
  if (ownsLine) {
    for (const std::string& dir : settings.play.soundDirs) {
      std::remove(LocalPath(Format("%st%d%s", dir.c_str(), settings.lineNo, settings.play.voiceExt.c_str())).c_str());
      std::remove(LocalPath(Format("%stts%d%s", dir.c_str(), settings.lineNo, settings.play.voiceExt.c_str())).c_str());
    }
  }
  runState.stop.store(true);
  if (ownsLine) settings.call->abort.store(true);
  runState.services[kSlotDatabases].reset();
  runState.services[kSlotSockets].reset();
  // Operations name variables and literals directly, and a function's operations may name those of
  // the main script, so both go before vars_ and the constants.
  program.operations.clear();
  program.functions.clear();
  params_.clear();
  vars_.clear();
  program.constants.clear();
  compile.includes.clear();
  runState.services[kSlotMessages].reset();
  runState.timers.reset();
  runState.print.reset();
  runState.services[kSlotTextFiles].reset();
  runState.services[kSlotDlls].reset();
  runState.services[kSlotMemVoices].reset();
  runState.services[kSlotShareMem].reset();
}

TagSysTimers& TagTelBasic::Timers() { return *MainScript()->runState.timers; }
TStdOut& TagTelBasic::PrintOut() {
  // Child scripts print where their line prints.
  TagTelBasic* root = MainScript();
  while (root->parent) root = root->parent->MainScript();
  return *root->runState.print;
}

// ---------------------------------------------------------------- variables

void TagTelBasic::CreateSystemVars(int32_t lineType, int32_t linesCount, std::string_view path) {
  // Both separators count: "menu/main.nvs" gives the file "main.nvs" and the directory "menu/".
  // Without one, the whole path is the file and the directory is empty.
  size_t cut = path.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  AddVar("_tempVal", "临时变量");
  AddVar("_retVal", "操作返回值")->SetInt(-1);
  AddVar("_lineNo", "线路号")->DefineInt("_lineNo", "线路号", settings.lineNo, true);
  AddVar("_lineType", "线路类型")->DefineInt("_lineType", "线路类型", lineType, true);
  AddVar("_linesCount", "总线路数")->DefineInt("_linesCount", "总线路数", linesCount, true);
  AddVar("_nvsFile", "脚本文件名")->DefineText("_nvsFile", "脚本文件名", file, true);
  AddVar("_nvsDir", "脚本路径")->DefineText("_nvsDir", "脚本路径", dir, true);
  AddVar("true", "逻辑真")->DefineInt("true", "逻辑真", 1, true);
  AddVar("false", "逻辑假")->DefineInt("false", "逻辑假", 0, true);
  TagVar* null = AddVar("NULL", "空");
  null->SetNull();
  null->isConst = true;
}

// Reads the parent's main script even when one of its functions is the parent. A name that exists
// here already is assigned to, not added twice.
void TagTelBasic::ImportParentVars() {
  for (auto& v : parent->MainScript()->vars_) {
    if (v->type() == kFunc || v->name().empty()) continue;
    TagVar* mine = FindVar(v->name());
    if (!mine) mine = AddVar(v->name(), v->note());
    mine->Assign(*v);
  }
}

// Own variables come first, then parameters, then the main script, so a local name hides the main
// script's. The result is nullptr when none of them has the name.
TagVar* TagTelBasic::FindVar(std::string_view name) {
  if (auto it = byName_.find(std::string(name)); it != byName_.end()) return it->second;
  for (auto& p : params_) {
    if (p->name() == name) return p.get();
  }
  return main_ ? main_->FindVar(name) : nullptr;
}

TagVar* TagTelBasic::AddVar(std::string_view name, std::string_view note) {
  auto v = std::make_unique<TagVar>(0);
  v->SetName(name);
  v->SetNote(note);
  TagVar* raw = v.get();
  vars_.push_back(std::move(v));
  // emplace keeps an existing entry: with two variables of one name, lookups go on finding the
  // first.
  if (!raw->name().empty()) byName_.emplace(raw->name(), raw);
  return raw;
}

// Looks only among this instance's own variables, not at parameters or the main script, so a
// function gets its own variable even when the main script has that name.
TagVar* TagTelBasic::FindOrAddVar(std::string_view name, std::string_view note) {
  auto it = byName_.find(std::string(name));
  return it != byName_.end() ? it->second : AddVar(name, note);
}

TagVar* TagTelBasic::AddParam(std::string_view name) {
  params_.push_back(std::make_unique<TagVar>(0));
  params_.back()->SetName(name);
  params_.back()->SetNote("参数");
  return params_.back().get();
}

// Equal literals share one variable. The type letter keeps the kinds apart: the number 1 has the
// key "i1", the text "1" the key "s1". When created comes back true, the caller must still define
// the value.
TagVar* TagTelBasic::Literal(char type, std::string_view value, bool* created) {
  std::string key(1, type);
  key.append(value);
  auto it = compile.literals.find(key);
  *created = it == compile.literals.end();
  if (!*created) return it->second;
  program.constants.push_back(std::make_unique<TagVar>(0));
  TagVar* v = program.constants.back().get();
  v->SetNote("CONST");
  compile.literals.emplace(std::move(key), v);
  return v;
}

TagVar* TagTelBasic::LiteralInt(int32_t value) {
  bool created;
  TagVar* v = Literal('i', std::to_string(value), &created);
  if (created) v->DefineInt("", "CONST", value, true);
  return v;
}

TagVar* TagTelBasic::LiteralFloat(double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  bool created;
  // With the raw bytes as key only bit-identical values are shared, with no rounding through text:
  // 0.0 and -0.0 stay two literals.
  TagVar* v = Literal('f', std::string_view(bytes, sizeof bytes), &created);
  if (created) v->DefineFloat("", "CONST", value, true);
  return v;
}

TagVar* TagTelBasic::LiteralText(std::string_view value) {
  bool created;
  TagVar* v = Literal('s', value, &created);
  if (created) v->DefineText("", "CONST", value, true);
  return v;
}

TagVar* TagTelBasic::NewIntermediate() {
  // The main script and its functions draw from one sequence: after __m4 in the main script, a
  // function's next name is __m5.
  std::string name = "__m" + std::to_string(MainScript()->compile.interCounter++);
  return FindOrAddVar(name, "中间变量");
}

void TagTelBasic::ReleaseDictionaries(const TagVar* keep) {
  for (auto& v : vars_) {
    if (v.get() != keep && v->type() == kMap) v->SetInt(0);
  }
}

// ---------------------------------------------------------------- compiling

TagTelBasic* TagTelBasic::AddFunction(const std::string& name, const std::string& text, int32_t line) {
  program.functions.push_back(std::make_unique<TagTelBasic>(this, name, text));
  compile.definingFunction = program.functions.back().get();
  compile.definingFunction->compile.definitionLine = line;
  return compile.definingFunction;
}

void TagTelBasic::EndFunctionDefinition() {
  if (TagTelBasic* f = compile.definingFunction) {
    f->SplitViews();
    f->program.bodyRunsCalmly = f->OperationsRunCalmly();
  }
  compile.definingFunction = nullptr;
}

int32_t TagTelBasic::CompileStatement(std::string_view text, int32_t line) {
  return compiler_->Statement(text, line);
}

// Returns the number of physical lines, -1 for a file already included and -2 for one that cannot
// be read.
int32_t TagTelBasic::CompileFile(int32_t lineOfInclude, const std::string& file) {
  if (std::find(compile.includes.begin(), compile.includes.end(), file) != compile.includes.end()) {
    ErrorLog(lineOfInclude, "重复包含文件", file, true);
    return -1;
  }
  // Noted before its statements compile, so a file that includes itself, directly or through
  // another, meets the check above instead of recursing for ever.
  compile.includes.push_back(file);
  // Lets an open error of the first file name that file; for an include the name stays that of the
  // including file, to which lineOfInclude belongs.
  if (compile.currentFile.empty()) compile.currentFile = file;
  bool wasScrambled = false;
  auto text = TagMemNvs::Cache().GetText(file, true, parent != nullptr, &wasScrambled);
  if (!text) {
    // Diagnostics go to standard error, apart from what scripts print.
    std::fputs("  fBuff==NULL, 打不开文件错误\n", stderr);
    Shell().ShowMessage("出错了", "打不开文件错误");
    ErrorLog(lineOfInclude, "打不开文件错误", file, false);
    return -2;
  }
  program.scrambled = program.scrambled || wasScrambled;
  std::string saved = compile.currentFile;
  compile.currentFile = file;
  std::vector<std::string> lines = SplitLines(*text);
  std::string logical;
  bool continuing = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (continuing) {
      // The joined line has the same limit: with 1000 characters gathered, 24 more fit. The inner
      // min keeps the unsigned difference from wrapping.
      logical += line.substr(0, kMaxLineChars - std::min(logical.size(), kMaxLineChars));
    } else {
      logical = line;
    }
    // A line whose last non-blank character is a backslash goes on in the next one.
    size_t last = line.find_last_not_of(" \t");
    continuing = line.size() > 1 && last != std::string::npos && line[last] == '\\' && n + 1 < lines.size();
    if (continuing) {
      // Cuts the backslash and the blanks after it: a line of 11 characters with the backslash at
      // index 8 loses 3 and keeps 8.
      logical.erase(std::min(logical.size(), logical.size() - (line.size() - last)));
      continue;
    }
    // Chosen for each statement, since the one before may have opened or ended a function.
    TagTelBasic* target = compile.definingFunction ? compile.definingFunction : this;
    target->CompileStatement(logical, static_cast<int32_t>(n + 1));
  }
  int32_t physical = static_cast<int32_t>(lines.size());
  compile.currentFile = saved;
  return physical;
}

void TagTelBasic::AppendErrorRecord(int32_t line, std::string_view text, std::string_view extra) {
  TagTelBasic* m = MainScript();
  std::string record;
  if (line == 9999) {
    record = "\n" + m->compile.currentFile + ": " + std::string(text) + ", " + std::string(extra) + "\n";
  } else if (!extra.empty()) {
    record = Format("[Error]%s(%d): ", m->compile.currentFile.c_str(), line) + std::string(text) + ", " +
             std::string(extra) + "\n";
  } else {
    record = Format("[Error]%s(%d): ", m->compile.currentFile.c_str(), line) + std::string(text) + "\n\n";
  }
  if (std::FILE* f = std::fopen(ErrorLogName(m->settings.lineNo).c_str(), "ab")) {
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
  }
}

void TagTelBasic::ErrorLog(int32_t line, std::string_view text, std::string_view extra, bool warning) {
  TagTelBasic* m = MainScript();
  // Warnings are only counted (the summary reports them); the log holds errors.
  if (warning) {
    ++m->compile.warningCount;
    return;
  }
  ++m->compile.errorCount;
  g_compileErrors.Add();
  AppendErrorRecord(line, text, extra);
  if (!m->parent) {
    Shell().ShowMessage("出错了", Format("%4d: %.*s,\r%.*s", line, static_cast<int>(text.size()), text.data(),
                                         static_cast<int>(extra.size()), extra.data()));
  }
}

void TagTelBasic::RemoveUnusedFunctions() {
  // Removing a function can leave those it called without a caller, hence the repeat: with B
  // called only by A, and A by none, B may go one pass after A.
  for (bool removed = true; removed;) {
    removed = false;
    for (size_t i = 0; i < program.functions.size();) {
      TagTelBasic* f = program.functions[i].get();
      if (!f->program.callers.empty()) {
        ++i;
        continue;
      }
      ErrorLog(f->compile.definitionLine, "该函数从来没有被调用过, 已被优化", f->program.functionText, true);
      for (auto& other : program.functions) other->program.callers.erase(f->program.flowName);
      // Must come before the erase, or the variable would go on pointing at a destroyed function.
      // The function() test spares a variable that has the name but holds something else.
      if (TagVar* v = FindVar(f->program.flowName); v && v->function() == f) v->ForceAssign(TagVar::SharedNull());
      program.functions.erase(program.functions.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    }
  }
}

void TagTelBasic::SplitViews() {
  constView.clear();
  varView.clear();
  for (auto& v : vars_) {
    if (v->isConst && !v->name().empty()) constView.push_back(v.get());
  }
  namedConstCount = static_cast<int32_t>(constView.size());
  for (auto& v : program.constants) constView.push_back(v.get());
  for (auto& v : vars_) {
    if (!v->isConst) varView.push_back(v.get());
  }
  // Function positions follow the main script's: with 100 operations there and functions of 20 and
  // 5, the bases are 100 and 120.
  int32_t base = static_cast<int32_t>(program.operations.size());
  for (auto& f : program.functions) {
    f->program.basePosition = base;
    f->SplitViews();
    base += static_cast<int32_t>(f->program.operations.size());
  }
}

void TagTelBasic::TruncateOperations(size_t count) {
  auto& ops = program.operations;
  if (count >= ops.size()) return;
  // The loops are numbered in the order of their operations: the first one
  // removed holds the lowest number of those removed.
  auto firstLoop = std::find_if(ops.begin() + static_cast<std::ptrdiff_t>(count), ops.end(),
                                [](const auto& op) { return op->kind == 'w'; });
  // A loop's slot is also the count of records before it: a first removed loop with slot 2 leaves
  // records 0 and 1. It is read before the resize below destroys the operation.
  if (firstLoop != ops.end()) runState.loops.resize(static_cast<const TagWhile&>(**firstLoop).slot);
  ops.resize(count);
}

}  // namespace vz
