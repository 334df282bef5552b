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

TagBuiltin::TagBuiltin(const TagArgs& a) {
  for (TagVar* v : a.vars) argv_.push_back(TagRef::To(v));
}

void TagBuiltin::VisitRefs(const TagRefVisitor& visit) {
  TagOper::VisitRefs(visit);
  for (TagRef& r : argv_) visit(r);
}

const std::string& TagBuiltin::NoText() {
  static const std::string empty;
  return empty;
}

TagVar& TagBuiltin::ResultVar() {
  if (!resultTarget) return *Script().RetVal();
  TagVar& target = resultTarget.Here();
  return resultKey ? *target.ElementForWrite(resultKey.Here()) : target;
}

void TagBuiltin::SetTextValue(int i, std::string_view text) {
  TagVar& out = Arg(i);
  if (TextSurvivesWrites(text, out)) {
    out.SetText(text);
    ResultVar().SetText(text);
    return;
  }
  // Copied first: writing the out-argument would change or free the bytes.
  std::string value(text);
  out.SetText(value);
  ResultVar().SetText(value);
}

bool TagBuiltin::TextSurvivesWrites(std::string_view text, const TagVar& out) const {
  // A variable's own text may be its new value, but the second write must
  // not read bytes the first has overwritten; a dictionary let go of or
  // created on the way could free the bytes too.
  if (resultKey || out.type() == kMap || out.HoldsBytesOf(text)) return false;
  const TagVar& result = resultTarget ? resultTarget.Here() : *Script().RetVal();
  return result.type() != kMap;
}

int32_t TagBuiltin::EditableText(int i) const {
  if (Arg(i).isConst) return -1;
  return IsText(i) ? 0 : -2;
}

void TagBuiltin::SetIndexedText(TagVar& dict, int32_t index, std::string_view text) {
  TagVar key(index);
  dict.ElementForWrite(key)->SetText(text);
}

TagTelBasic& TagBuiltin::MainScript() const { return *Script().MainScript(); }
TagNvCall* TagBuiltin::Call() const { return MainScript().settings.call; }
int32_t TagBuiltin::LineNo() const { return MainScript().settings.lineNo; }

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
