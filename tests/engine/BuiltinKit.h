// Runs built-ins the way the compiler builds them: through the factory
// registered for the keyword row, with argument variables owned by the kit.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/TagBuiltin.h"
#include "engine/TagKeyword.h"
#include "engine/TagTelBasic.h"
#include "engine/builtins/CoreBuiltins.h"
#include "engine/builtins/EngineBuiltins.h"
#include "platform/CodePage.h"

namespace vz::test {

// A literal argument or expected value: NULL, integer, float or text.
using Value = std::variant<std::monostate, int32_t, double, std::string>;

inline void ExpectValue(const TagVar& v, const Value& want, const std::string& where) {
  if (auto* s = std::get_if<std::string>(&want)) {
    ASSERT_EQ(v.type(), kString) << where;
    EXPECT_EQ(v.text(), *s) << where;
  } else if (auto* i = std::get_if<int32_t>(&want)) {
    ASSERT_EQ(v.type(), kInt) << where;
    EXPECT_EQ(v.intField(), *i) << where;
  } else if (auto* f = std::get_if<double>(&want)) {
    ASSERT_EQ(v.type(), kFloat) << where;
    EXPECT_DOUBLE_EQ(v.floatField(), *f) << where;
  } else {
    EXPECT_EQ(v.type(), kNull) << where;
  }
}

class BuiltinKit {
 public:
  BuiltinKit() { RegisterEngineBuiltins(); }

  TagVar* Int(int32_t v) { return Keep(std::make_unique<TagVar>(v)); }
  TagVar* Float(double v) { return Make([&](TagVar& x) { x.SetFloat(v); }); }
  TagVar* Text(std::string_view v) { return Make([&](TagVar& x) { x.SetText(v); }); }
  TagVar* Null() { return Make([](TagVar&) {}); }
  TagVar* Const(std::string_view v) {
    TagVar* x = Text(v);
    x->isConst = true;
    return x;
  }
  TagVar* Out() { return Int(0); }
  // A dictionary {0: "zero", 5: "five"}.
  TagVar* Dict() {
    TagVar* d = Out();
    for (auto [k, v] : {std::pair{0, "zero"}, std::pair{5, "five"}}) {
      TagVar key(k);
      d->ElementForWrite(key)->SetText(v);
    }
    return d;
  }
  TagVar* Of(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return Text(*s);
    if (auto* i = std::get_if<int32_t>(&v)) return Int(*i);
    if (auto* f = std::get_if<double>(&v)) return Float(*f);
    return Null();
  }
  std::vector<TagVar*> Args(const std::vector<Value>& values) {
    std::vector<TagVar*> out;
    for (const Value& v : values) out.push_back(Of(v));
    return out;
  }

  // Runs the built-in of row name; a value built-in writes into result when
  // given, else into the script's _retVal.
  int32_t Run(const char* name, std::vector<TagVar*> args, TagVar* result = nullptr) {
    int pos = TagKeyword::Table().Position(name);
    TagBuiltinFactory make = BuiltinFactory(pos);
    EXPECT_NE(make, nullptr) << name;
    if (!make) return INT32_MIN;
    // The bare script has no frame: its references are the kit's addresses.
    TagExecScope running({nullptr, &script});
    auto op = make(TagArgs{&script, &TagKeyword::Table().Row(pos), std::move(args)});
    op->resultTarget = TagRef::To(result);
    return op->run();
  }

  // The text stored under integer key i of a dictionary variable.
  static std::string Item(const TagVar& dict, int32_t i) {
    TagVar key(i);
    return dict.ElementForRead(key)->text();
  }

  TagTelBasic script;

 private:
  template <class F>
  TagVar* Make(F set) {
    auto v = std::make_unique<TagVar>();
    set(*v);
    return Keep(std::move(v));
  }
  TagVar* Keep(std::unique_ptr<TagVar> v) {
    vars_.push_back(std::move(v));
    return vars_.back().get();
  }
  std::vector<std::unique_ptr<TagVar>> vars_;
};

// Makes a code page the system one for a test's duration, then goes back to
// the locale's.
class CodePageScope {
 public:
  explicit CodePageScope(const char* name) { EXPECT_TRUE(SetSystemCodePage(name)); }
  ~CodePageScope() { SetSystemCodePage(""); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;
};

}  // namespace vz::test
