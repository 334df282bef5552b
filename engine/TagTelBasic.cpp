#include "engine/TagTelBasic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/Host.h"
#include "engine/RunStates.h"
#include "engine/TStdOut.h"
#include "engine/TagCompiler.h"
#include "engine/TagMemNvs.h"
#include "engine/TagNvCall.h"
#include "engine/TagProgramCache.h"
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

TagTelBasic::TagTelBasic() : programOwner_(std::make_shared<TagProgram>()), program_(programOwner_.get()) {
  SignalFlagsToLine();
  runState.timers = std::make_unique<TagSysTimers>();
  runState.print = std::make_unique<TStdOut>();
  CreateSystemVars(0, 0, "");
}

TagTelBasic::TagTelBasic(TagTelBasic* main, std::shared_ptr<TagProgram> program, const std::string& name,
                         const std::string& text)
    : main_(main), programOwner_(std::move(program)), program_(programOwner_.get()), base_(main->base_) {
  program_->functionText = text;
  program_->flowName = name;
  settings.lineNo = main->settings.lineNo;
  settings.call = main->settings.call;
  SignalFlagsToLine();
  tempVal_ = AddVar("_tempVal", "临时变量");
  retVal_ = AddVar("_retVal", "操作返回值");
  retVal_->SetInt(-1);
}

TagTelBasic::TagTelBasic(TagTelBasic* main, TagProgram* program)
    : main_(main), program_(program), frozen_(true), base_(main->base_) {
  settings.lineNo = main->settings.lineNo;
  settings.call = main->settings.call;
  SignalFlagsToLine();
  BindSlots();
}

TagTelBasic::TagTelBasic(const std::string& file, int32_t line, TagNvCall* lineCall, TagTelBasic* parentScript)
    : parent(parentScript) {
  settings.lineNo = line;
  settings.scriptFile = file;
  settings.call = lineCall;
  SignalFlagsToLine();
  runState.timers = std::make_unique<TagSysTimers>();
  runState.print = std::make_unique<TStdOut>();
  std::remove(ErrorLogName(settings.lineNo).c_str());
  if (!settings.call || settings.call->initResult < 0) {
    programOwner_ = std::make_shared<TagProgram>();
    program_ = programOwner_.get();
    resultCode = kScriptFailed;
    return;
  }
  auto compile = [&] {
    TagTelBasic compiled(CompileOnly{}, file, line, lineCall, parentScript);
    resultCode = compiled.resultCode;
    std::shared_ptr<TagProgram> program = compiled.Freeze();
    bool shareable = resultCode == kScriptCompiled && !program->lineDependent;
    return TagProgramCache::Compiled{std::move(program), shareable};
  };
  // A child script is compiled for its parent (it may start with the
  // parent's variables), so only main scripts share their program.
  Instantiate(parent ? compile().program : TagProgramCache::Shared().Get(file, settings.call->lineType, compile));
}

TagTelBasic::TagTelBasic(CompileOnly, const std::string& file, int32_t line, TagNvCall* lineCall,
                         TagTelBasic* parentScript)
    : parent(parentScript),
      programOwner_(std::make_shared<TagProgram>()),
      program_(programOwner_.get()),
      compileOnly_(true) {
  settings.lineNo = line;
  settings.scriptFile = file;
  settings.call = lineCall;
  runState.timers = std::make_unique<TagSysTimers>();
  runState.print = std::make_unique<TStdOut>();
  compile.removeUnused = true;
  CreateSystemVars(settings.call->lineType, LinesCount(), file);
  if (parent && parent->MainScript()->settings.shareEnvironment) ImportParentVars();
  uint32_t started = TickMs();
  CompileFile(0, file);
  double seconds = (TickMs() - started) / 1000.0;
  if (compiler_) compiler_->EndChecks();
  if (TagTelBasic* open = compile.definingFunction) {
    if (open->compiler_) open->compiler_->EndChecks();
    ErrorLog(open->compile.definitionLine, Format("函数定义没有结束 (行数:%d)", open->compile.definitionLine), "",
             false);
  }
  if (compile.removeUnused) RemoveUnusedFunctions();
  resultCode = kScriptCompiled;
  if (compile.errorCount > 0) {
    std::string summary = Format("总错误数: %d; 总警告数: %d; 编译时间: %.3f秒", compile.errorCount,
                                 compile.warningCount, seconds);
    AppendErrorRecord(9999, summary, "编译结束");
    if (!parent) {
      Shell().ShowMessage("出错了", summary + ",\r" + Format("编译结束, 请参看错误日志errmsg%d.txt", settings.lineNo));
      Shell().OpenDocument(ErrorLogName(settings.lineNo));
    }
    resultCode = kScriptFailed;
  }
  NumberPositions();
}

// ---------------------------------------------------------------- instances

namespace {

// Moves variables into the image, each taking the next slot; their slots' range.
TagSlotRange TakeSlots(std::vector<std::unique_ptr<TagVar>>& from, std::vector<std::unique_ptr<TagVar>>& image,
                       std::unordered_map<const TagVar*, int32_t>& slots) {
  TagSlotRange range;
  range.begin = static_cast<int32_t>(image.size());
  for (auto& v : from) {
    slots.emplace(v.get(), static_cast<int32_t>(image.size()));
    image.push_back(std::move(v));
  }
  from.clear();
  range.end = static_cast<int32_t>(image.size());
  return range;
}

void VisitAllRefs(const TagProgram& program, const TagRefVisitor& visit) {
  for (const auto& op : program.operations) op->VisitRefs(visit);
}

}  // namespace

std::shared_ptr<TagProgram> TagTelBasic::Freeze() {
  TagProgram& p = *program_;
  std::unordered_map<const TagVar*, int32_t> slots;
  auto layout = [&](TagTelBasic& flow) {
    TagProgram& fp = *flow.program_;
    fp.vars = TakeSlots(flow.vars_, p.image, slots);
    fp.params = TakeSlots(flow.params_, p.image, slots);
    fp.constants = TakeSlots(flow.constants_, p.image, slots);
    for (const auto& [name, v] : flow.byName_) fp.names.emplace(name, slots.at(v));
    for (const auto& [key, v] : flow.compile.literals) fp.literals.emplace(key, slots.at(v));
    fp.loopCount = static_cast<int32_t>(flow.runState.loops.size());
  };
  layout(*this);
  for (auto& f : functions_) layout(*f);
  // The constants that name a function point at this object's functions,
  // which go: each instance points them at its own.
  for (size_t slot = 0; slot < p.image.size(); ++slot) {
    TagVar& v = *p.image[slot];
    if (v.type() != kFunc) continue;
    auto own = std::find_if(functions_.begin(), functions_.end(), [&](const auto& f) { return f.get() == v.function(); });
    if (own != functions_.end()) {
      p.functionSlots.emplace_back(static_cast<int32_t>(slot), static_cast<int32_t>(own - functions_.begin()));
    }
    TagVar none;
    none.SetFunction(nullptr);
    v.ForceAssign(none);
  }
  // Every reference names a variable of this script: the addresses become
  // slot offsets.
  TagRefVisitor relocate = [&](TagRef& ref) {
    if (!ref) return;
    auto it = slots.find(ref.Find(nullptr));
    if (it == slots.end()) throw std::logic_error("an operation names a variable outside its script");
    ref = TagRef::Slot(it->second);
  };
  VisitAllRefs(p, relocate);
  for (const auto& f : p.functions) VisitAllRefs(*f, relocate);
  p.interCounter = compile.interCounter;
  p.errorCount = compile.errorCount;
  p.warningCount = compile.warningCount;
  p.includes = compile.includes;
  return programOwner_;
}

void TagTelBasic::Instantiate(std::shared_ptr<TagProgram> program) {
  programOwner_ = std::move(program);
  program_ = programOwner_.get();
  frozen_ = true;
  const auto& image = program_->image;
  frame_ = std::make_unique<TagVar[]>(image.size());
  base_ = frame_.get();
  for (size_t slot = 0; slot < image.size(); ++slot) frame_[slot].InitFrom(*image[slot]);
  BindSlots();
  // What differs between the lines that share the program.
  for (auto [name, value] : {std::pair{"_lineNo", settings.lineNo}, std::pair{"_lineType", int32_t{settings.call->lineType}},
                             std::pair{"_linesCount", LinesCount()}}) {
    if (auto it = program_->names.find(name); it != program_->names.end()) SlotVar(it->second)->ForceAssign(TagVar(value));
  }
  for (const auto& f : program_->functions) functions_.push_back(std::unique_ptr<TagTelBasic>(new TagTelBasic(this, f.get())));
  for (auto [slot, index] : program_->functionSlots) {
    TagVar function;
    function.SetFunction(functions_[static_cast<size_t>(index)].get());
    SlotVar(slot)->ForceAssign(function);
  }
  ResumeCompileState();
  auto instantiate = [](TagTelBasic& flow) {
    TagExecScope scope(flow.Exec());
    for (const auto& op : flow.program_->operations) op->Instantiate(flow);
  };
  instantiate(*this);
  for (auto& f : functions_) instantiate(*f);
}

void TagTelBasic::BindSlots() {
  const TagProgram& p = *program_;
  tempVal_ = SlotVar(p.vars.begin);
  retVal_ = SlotVar(p.vars.begin + 1);
  for (int32_t slot = p.params.begin; slot < p.params.end; ++slot) paramVars_.push_back(SlotVar(slot));
  runState.loops.resize(static_cast<size_t>(p.loopCount));
}

void TagTelBasic::ResumeCompileState() {
  compile.interCounter = program_->interCounter;
  compile.errorCount = program_->errorCount;
  compile.warningCount = program_->warningCount;
  compile.includes = program_->includes;
  compile.currentFile = settings.scriptFile;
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
  bool ownsLine = !main_ && !parent && settings.call && !compileOnly_;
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
  addedOps_.clear();
  functions_.clear();
  params_.clear();
  vars_.clear();
  constants_.clear();
  frame_.reset();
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
  size_t cut = path.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  tempVal_ = AddVar("_tempVal", "临时变量");
  retVal_ = AddVar("_retVal", "操作返回值");
  retVal_->SetInt(-1);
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

// A program not frozen has no slots: its variables are all its own.
template <class F>
void TagTelBasic::ForEachOwnVar(F&& f) {
  for (int32_t slot = program_->vars.begin; slot < program_->vars.end; ++slot) f(*SlotVar(slot));
  for (auto& v : vars_) f(*v);
}

void TagTelBasic::ImportParentVars() {
  parent->MainScript()->ForEachOwnVar([&](TagVar& v) {
    if (v.type() == kFunc || v.name().empty()) return;
    TagVar* mine = FindVar(v.name());
    if (!mine) mine = AddVar(v.name(), v.note());
    mine->Assign(v);
  });
}

std::vector<TagVarRow> TagTelBasic::ParamRows() {
  std::vector<TagVarRow> rows;
  for (TagVar* p : paramVars_) rows.push_back({&p->name(), &p->note(), p});
  return rows;
}

std::vector<TagVarRow> TagTelBasic::ConstRows() {
  std::vector<TagVarRow> rows;
  ForEachOwnVar([&](TagVar& v) {
    if (v.isConst && !v.name().empty()) rows.push_back({&v.name(), &v.note(), &v});
  });
  for (int32_t slot = program_->constants.begin; slot < program_->constants.end; ++slot) {
    TagVar* v = SlotVar(slot);
    rows.push_back({&v->name(), &v->note(), v});
  }
  for (auto& v : constants_) rows.push_back({&v->name(), &v->note(), v.get()});
  return rows;
}

std::vector<TagVarRow> TagTelBasic::VarRows() {
  std::vector<TagVarRow> rows;
  ForEachOwnVar([&](TagVar& v) {
    if (!v.isConst) rows.push_back({&v.name(), &v.note(), &v});
  });
  return rows;
}

TagVar* TagTelBasic::FindVar(std::string_view name) {
  std::string key(name);
  if (auto it = program_->names.find(key); it != program_->names.end()) return SlotVar(it->second);
  if (auto it = byName_.find(key); it != byName_.end()) return it->second;
  for (TagVar* p : paramVars_) {
    if (p->name() == name) return p;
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

TagVar* TagTelBasic::FindOrAddVar(std::string_view name, std::string_view note) {
  std::string key(name);
  if (auto it = program_->names.find(key); it != program_->names.end()) return SlotVar(it->second);
  auto it = byName_.find(key);
  return it != byName_.end() ? it->second : AddVar(name, note);
}

TagVar* TagTelBasic::AddParam(std::string_view name) {
  params_.push_back(std::make_unique<TagVar>(0));
  params_.back()->SetName(name);
  params_.back()->SetNote("参数");
  paramVars_.push_back(params_.back().get());
  return params_.back().get();
}

TagVar* TagTelBasic::Literal(char type, std::string_view value, bool* created) {
  std::string key(1, type);
  key.append(value);
  if (auto it = program_->literals.find(key); it != program_->literals.end()) {
    *created = false;
    return SlotVar(it->second);
  }
  auto it = compile.literals.find(key);
  *created = it == compile.literals.end();
  if (!*created) return it->second;
  constants_.push_back(std::make_unique<TagVar>(0));
  TagVar* v = constants_.back().get();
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
  ForEachOwnVar([keep](TagVar& v) {
    if (&v != keep && v.type() == kMap) v.SetInt(0);
  });
}

// ---------------------------------------------------------------- compiling

TagTelBasic* TagTelBasic::AddFunction(const std::string& name, const std::string& text, int32_t line) {
  auto program = std::make_shared<TagProgram>();
  // A function that RunLine compiles into a running instance stays the
  // instance's: the program it runs is shared with other lines.
  if (TagProgram* building = Building()) building->functions.push_back(program);
  functions_.push_back(std::unique_ptr<TagTelBasic>(new TagTelBasic(this, std::move(program), name, text)));
  compile.definingFunction = functions_.back().get();
  compile.definingFunction->compile.definitionLine = line;
  return compile.definingFunction;
}

void TagTelBasic::EndFunctionDefinition() {
  if (TagTelBasic* f = compile.definingFunction) f->program_->bodyRunsCalmly = f->OperationsRunCalmly();
  compile.definingFunction = nullptr;
}

void TagTelBasic::NoteHandler(int32_t TagProgram::*handler, int32_t position) {
  if (TagProgram* building = Building()) building->*handler = position;
}

void TagTelBasic::CountCaller(const std::string& from) {
  if (TagProgram* building = Building()) building->callers[from]++;
}

void TagTelBasic::NoteStraightBody(std::vector<TagCalmStatement> body, TagReturn* ret) {
  if (TagProgram* building = Building()) {
    building->straightBody = std::move(body);
    building->straightReturn = ret;
  }
}

int32_t TagTelBasic::CompileStatement(std::string_view text, int32_t line) {
  if (!compiler_) compiler_ = std::make_unique<TagCompiler>(*this);
  return compiler_->Statement(text, line);
}

int32_t TagTelBasic::CompileFile(int32_t lineOfInclude, const std::string& file) {
  if (std::find(compile.includes.begin(), compile.includes.end(), file) != compile.includes.end()) {
    ErrorLog(lineOfInclude, "重复包含文件", file, true);
    return -1;
  }
  compile.includes.push_back(file);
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
  if (TagProgram* building = Building()) building->scrambled = building->scrambled || wasScrambled;
  std::string saved = compile.currentFile;
  compile.currentFile = file;
  std::vector<std::string> lines = SplitLines(*text);
  std::string logical;
  bool continuing = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (continuing) {
      logical += line.substr(0, kMaxLineChars - std::min(logical.size(), kMaxLineChars));
    } else {
      logical = line;
    }
    // A line whose last non-blank character is a backslash goes on in the next one.
    size_t last = line.find_last_not_of(" \t");
    continuing = line.size() > 1 && last != std::string::npos && line[last] == '\\' && n + 1 < lines.size();
    if (continuing) {
      logical.erase(std::min(logical.size(), logical.size() - (line.size() - last)));
      continue;
    }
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
  for (bool removed = true; removed;) {
    removed = false;
    for (size_t i = 0; i < functions_.size();) {
      TagTelBasic* f = functions_[i].get();
      const TagProgram& fp = f->Program();
      if (!fp.callers.empty()) {
        ++i;
        continue;
      }
      ErrorLog(f->compile.definitionLine, "该函数从来没有被调用过, 已被优化", fp.functionText, true);
      for (auto& other : functions_) other->program_->callers.erase(fp.flowName);
      if (TagVar* v = FindVar(fp.flowName); v && v->function() == f) v->ForceAssign(TagVar::SharedNull());
      auto at = static_cast<std::ptrdiff_t>(i);
      program_->functions.erase(program_->functions.begin() + at);
      functions_.erase(functions_.begin() + at);
      removed = true;
    }
  }
}

void TagTelBasic::NumberPositions() {
  int32_t base = static_cast<int32_t>(program_->operations.size());
  for (auto& f : functions_) {
    f->program_->basePosition = base;
    base += static_cast<int32_t>(f->program_->operations.size());
  }
}

void TagTelBasic::AppendOperation(std::unique_ptr<TagOper> op) {
  if (frozen_) {
    addedOps_.push_back(std::move(op));
  } else {
    program_->operations.push_back(std::move(op));
  }
}

void TagTelBasic::TruncateOperations(size_t count) {
  // Only what RunLine added goes; a frozen program keeps its own.
  size_t kept = frozen_ ? program_->operations.size() : 0;
  auto& ops = frozen_ ? addedOps_ : program_->operations;
  if (count < kept || count - kept >= ops.size()) return;
  auto from = ops.begin() + static_cast<std::ptrdiff_t>(count - kept);
  // The loops are numbered in the order of their operations: the first one
  // removed holds the lowest number of those removed.
  auto firstLoop = std::find_if(from, ops.end(), [](const auto& op) { return op->kind == 'w'; });
  if (firstLoop != ops.end()) runState.loops.resize(static_cast<const TagWhile&>(**firstLoop).slot);
  ops.erase(from, ops.end());
}

}  // namespace vz
