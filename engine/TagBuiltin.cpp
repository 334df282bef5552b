#include "engine/TagBuiltin.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "engine/TagKeyword.h"
#include "engine/TagTelBasic.h"

namespace vz {

namespace {

// One factory per keyword row, filled at start-up and read-only afterwards.
std::array<std::atomic<TagBuiltinFactory>, kMaxKeywordRows>& Factories() {
  static std::array<std::atomic<TagBuiltinFactory>, kMaxKeywordRows> table{};
  return table;
}

}  // namespace

TagBuiltin::TagBuiltin(const TagArgs& a) : script_(a.script), argv_(a.vars) {}

TagVar& TagBuiltin::Arg(int i) const {
  return i >= 0 && i < ArgCount() && argv_[i] ? *argv_[i] : TagVar::SharedNull();
}

const std::string& TagBuiltin::TextArg(int i) const {
  static const std::string empty;
  const TagVar& v = Arg(i);
  return v.type() == kString ? v.text() : empty;
}

TagVar& TagBuiltin::ResultVar() {
  if (!resultTarget) return *script_->RetVal();
  return resultKey ? *resultTarget->ElementForWrite(*resultKey) : *resultTarget;
}

void TagBuiltin::SetTextValue(int i, std::string_view text) {
  // Copied first: the result variable may be the argument text came from.
  std::string value(text);
  Arg(i).SetText(value);
  ResultVar().SetText(value);
}

int32_t TagBuiltin::EditableText(int i) const {
  if (Arg(i).isConst) return -1;
  return IsText(i) ? 0 : -2;
}

void TagBuiltin::SetIndexedText(TagVar& dict, int32_t index, std::string_view text) {
  TagVar key(index);
  dict.ElementForWrite(key)->SetText(text);
}

TagTelBasic& TagBuiltin::MainScript() const { return *script_->MainScript(); }
TagNvCall* TagBuiltin::Call() const { return script_->MainScript()->settings.call; }
int32_t TagBuiltin::LineNo() const { return script_->MainScript()->settings.lineNo; }

void RegisterBuiltins(std::span<const TagBuiltinEntry> entries) {
  for (const auto& e : entries) {
    int pos = TagKeyword::Table().Position(e.name);
    if (pos < 0) {
      std::fprintf(stderr, "RegisterBuiltins: no keyword row named %s\n", e.name);
      continue;
    }
    Factories()[pos].store(e.make, std::memory_order_release);
  }
}

namespace {
std::atomic<TagDeclaredFunctions*> g_declared{nullptr};
}  // namespace

void SetDeclaredFunctions(TagDeclaredFunctions* provider) { g_declared.store(provider); }
TagDeclaredFunctions* DeclaredFunctions() { return g_declared.load(); }

TagBuiltinFactory BuiltinFactory(int position) {
  if (position < 0 || position >= static_cast<int>(Factories().size())) return nullptr;
  return Factories()[position].load(std::memory_order_acquire);
}

}  // namespace vz
