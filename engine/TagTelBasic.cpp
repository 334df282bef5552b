#include "engine/TagTelBasic.h"

#include <cstring>

namespace vz {

TagTelBasic::TagTelBasic() { CreateSystemVars(0, 0, 0, ""); }

TagTelBasic::~TagTelBasic() = default;

void TagTelBasic::CreateSystemVars(int32_t lineNo, int32_t lineType, int32_t linesCount, std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  AddVar("_tempVal", "临时变量");
  AddVar("_retVal", "操作返回值")->SetInt(-1);
  AddVar("_lineNo", "线路号")->DefineInt("_lineNo", "线路号", lineNo, true);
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

TagVar* TagTelBasic::FindVar(std::string_view name) {
  std::string key(name);
  if (auto it = byName_.find(key); it != byName_.end()) return it->second;
  for (auto& p : params_) {
    if (p->name == name) return p.get();
  }
  if (main_) return main_->FindVar(name);
  return nullptr;
}

TagVar* TagTelBasic::AddVar(std::string_view name, std::string_view note) {
  auto v = std::make_unique<TagVar>(0);
  v->name = name;
  v->note = note;
  TagVar* raw = v.get();
  vars_.push_back(std::move(v));
  if (!raw->name.empty()) byName_.emplace(raw->name, raw);
  return raw;
}

TagVar* TagTelBasic::FindOrAddVar(std::string_view name, std::string_view note) {
  auto it = byName_.find(std::string(name));
  return it != byName_.end() ? it->second : AddVar(name, note);
}

TagVar* TagTelBasic::Literal(char type, std::string_view value, bool* created) {
  std::string key(1, type);
  key.append(value);
  auto it = literals_.find(key);
  *created = it == literals_.end();
  if (!*created) return it->second;
  TagVar* v = AddVar("", "CONST");
  literals_.emplace(std::move(key), v);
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
  std::string name = "__m" + std::to_string(MainScript()->interCounter++);
  return FindOrAddVar(name, "中间变量");
}

}  // namespace vz
