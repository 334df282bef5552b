// DllLoad, DllFunction, DllFree, DllFreeAll and calls of the extension
// functions a script declared (TagDllCall).
#include <cstring>
#include <exception>

#include "engine/Host.h"
#include "engine/ScriptServices.h"
#include "engine/TagBuiltin.h"
#include "sys/Dlls.h"
#include "sys/SysBuiltins.h"

namespace vz {

namespace {

// DllLoad(name, var slot): the slot, -1 cannot be loaded, -2 no free slot.
class TagDllLoad final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    int32_t slot = TagNvDll::Of(MainScript()).Load(TextFormArg(0));
    Arg(1).SetInt(slot);
    return slot;
  }
};

// DllFunction(slot, name, count). Compiling it declares the name, so the
// statements below may call the function like a built-in (and so may what
// RunLine compiles in each instance, which declares it again); running it
// binds the function in the slot's library.
class TagDllFunction final : public TagBuiltin {
 public:
  explicit TagDllFunction(const TagArgs& a) : TagBuiltin(a) {
    if (!IsText(1) || TextArg(1).empty()) return;
    declared_ = TextArg(1);
    count_ = IntArg(2);
    Instantiate(Script());
  }
  void Instantiate(TagTelBasic& flow) override {
    if (!declared_.empty()) TagNvDll::Of(*flow.MainScript()).Declare(declared_, count_);
  }
  int32_t run() override {
    if (TagDllName* dll = TagNvDll::Of(MainScript()).At(IntArg(0))) dll->Bind(TextFormArg(1), IntArg(2));
    return 0;
  }

 private:
  std::string declared_;  // the name the statement declares, empty for none
  int32_t count_ = 0;
};

class TagDllFree final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagNvDll::Of(MainScript()).Free(IntArg(0));
    return 0;
  }
};

class TagDllFreeAll final : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;
  int32_t run() override {
    TagNvDll::Of(MainScript()).FreeAll();
    return 0;
  }
};

// The record of one argument. A constant's text goes through `copy`, so an
// extension that edits its text in place cannot change the constant (nor
// every other use of the same literal).
VuzirArg Record(TagVar& v, std::string& copy) {
  VuzirArg r{v.type(), nullptr, 0, 0.0};
  switch (v.type()) {
    case kString:
      if (v.isConst) {
        copy = v.text();
        r.text = copy.data();
      } else {
        r.text = v.MutableText().data();
      }
      r.integer = v.intField();
      break;
    case kInt:
      r.integer = v.intField();
      r.number = v.intField();
      break;
    case kFloat:
      r.integer = v.ToInt();
      r.number = v.floatField();
      break;
    case kMap: r.integer = v.handle(); break;
    default: break;
  }
  return r;
}

// Takes back what the extension changed. Dictionary and function codes are
// not taken back: a record cannot create either, and a stray handle would
// corrupt the dictionary store.
void CopyBack(TagVar& v, const VuzirArg& r) {
  if (v.type() == kString) {
    std::string& text = v.MutableText();
    text.resize(::strnlen(text.data(), text.size()));
    v.SyncText();
  }
  switch (r.type) {
    case kNull: v.SetNull(); break;
    case kString:
      if (v.type() != kString) v.SetText("");
      break;
    case kInt: v.SetInt(r.integer); break;
    case kFloat: v.SetFloat(r.number); break;
    default: break;
  }
}

// A call of a declared extension function: its result; -1 when no library
// of the script has the function bound or the argument count differs from
// the declared one; -100 when the function threw.
class TagDllCall final : public TagBuiltin {
 public:
  TagDllCall(const TagArgs& a, std::string name) : TagBuiltin(a), name_(std::move(name)) {}
  int32_t run() override {
    std::optional<TagDllFunc> f = TagNvDll::Of(MainScript()).FindBound(name_);
    if (!f || f->argCount != ArgCount()) return -1;
    std::vector<VuzirArg> records;
    std::vector<std::string> copies(ArgCount());
    for (int i = 0; i < ArgCount(); ++i) records.push_back(Record(Arg(i), copies[i]));
    int32_t result = 0;
    try {
      result = f->entry(ArgCount(), records.data());
    } catch (const std::exception& e) {
      WriteLog(Format("DllRun Err: %s(): %s", name_.c_str(), e.what()));
      return -100;
    } catch (...) {
      WriteLog(Format("DllRun Err: %s()", name_.c_str()));
      return -100;
    }
    for (int i = 0; i < ArgCount(); ++i) {
      if (!Arg(i).isConst) CopyBack(Arg(i), records[i]);
    }
    return result;
  }

 private:
  std::string name_;
};

// What the compiler asks about names that are neither keywords nor script
// functions.
class TagDllDeclarations final : public TagDeclaredFunctions {
 public:
  std::optional<int32_t> DeclaredArgCount(TagTelBasic& main, const std::string& name) override {
    auto* table = static_cast<TagNvDll*>(ExistingService(main, kSlotDlls));
    return table ? table->Declared(name) : std::nullopt;
  }
  std::unique_ptr<TagOper> MakeCall(const TagArgs& args, const std::string& name) override {
    return std::make_unique<TagDllCall>(args, name);
  }
};

const TagBuiltinEntry kDllBuiltins[] = {
    {"DllLoad(", Make<TagDllLoad>},
    {"DllFunction(", Make<TagDllFunction>},
    {"DllFree(", Make<TagDllFree>},
    {"DllFreeAll(", Make<TagDllFreeAll>},
};

}  // namespace

void RegisterDllBuiltins() {
  static TagDllDeclarations declarations;
  RegisterBuiltins(kDllBuiltins);
  SetDeclaredFunctions(&declarations);
}

}  // namespace vz
