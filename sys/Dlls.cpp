/*
 * Loads shared libraries once per name for the process and lets each script reach them through
 * numbered slots. A script's load takes a reference from the global table, binding looks the
 * function up in that library, and a call searches the script's slots for a bound address. Each
 * filled slot owns exactly one reference, and giving back the last one unloads the module.
 */
#include "sys/Dlls.h"

#include <dlfcn.h>

#include <algorithm>

#include "engine/Host.h"
#include "engine/ScriptServices.h"
#include "platform/LocalPath.h"

namespace vz {

namespace {

// As given, then as lib<name>.so when the name has no directory.
void* OpenLibrary(const std::string& name) {
  std::string path = LocalPath(name);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // A bare "tts" is retried as "libtts.so"; the error logged below then describes this second
  // attempt.
  if (!module && path.find('/') == std::string::npos) {
    module = ::dlopen(("lib" + path + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!module) WriteTraceLog(Format("DllLoad: %s", ::dlerror()));
  return module;
}

}  // namespace

// ---- TagDllName ----

TagDllName::~TagDllName() {
  if (module_) ::dlclose(module_);
}

void TagDllName::Bind(const std::string& function, int32_t argCount) {
  std::lock_guard<std::mutex> hold(lock_);
  auto same = [&](const TagDllFunc& f) { return f.name == function; };
  // The first binding stays, including its argument count, even if a later call passes another.
  if (std::any_of(funcs_.begin(), funcs_.end(), same)) return;
  void* entry = ::dlsym(module_, function.c_str());
  // Second try with the 32-bit Windows stdcall form, so "Run" is sought as "_Run@8".
  if (!entry) entry = ::dlsym(module_, Format("_%s@8", function.c_str()).c_str());
  if (!entry) WriteLog(Format("'%s' Not found for DLL.", function.c_str()));
  // A missing function is stored too, with a null entry: repeated binds then return early without
  // logging again, and Find skips it so the search can go on to the next library.
  funcs_.push_back({function, reinterpret_cast<VuzirExtensionFn>(entry), argCount});
}

std::optional<TagDllFunc> TagDllName::Find(const std::string& function) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const TagDllFunc& f : funcs_) {
    if (f.name == function && f.entry) return f;
  }
  return std::nullopt;
}

// ---- TagGlobalDlls ----

TagGlobalDlls& TagGlobalDlls::Instance() {
  static TagGlobalDlls table;
  return table;
}

TagDllName* TagGlobalDlls::Acquire(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = dlls_.find(name);
  if (it != dlls_.end()) {
    ++it->second->refs_;
    return it->second.get();
  }
  void* module = OpenLibrary(name);
  if (!module) return nullptr;
  auto& dll = dlls_[name];
  // Added only after the module has opened, so a failed load leaves no entry. The count already
  // starts at 1 for this caller.
  dll = std::make_unique<TagDllName>(name, module);
  return dll.get();
}

void TagGlobalDlls::Release(TagDllName* dll) {
  std::lock_guard<std::mutex> hold(lock_);
  // Erasing destroys the object, whose destructor closes the module, all under the table lock; dll
  // must not be used afterwards.
  if (--dll->refs_ == 0) dlls_.erase(dll->name());
}

size_t TagGlobalDlls::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return dlls_.size();
}

// ---- TagNvDll ----

TagNvDll& TagNvDll::Of(TagTelBasic& main) {
  return ScriptService<TagNvDll>(main, kSlotDlls);
}

int32_t TagNvDll::Load(const std::string& name) {
  // All slots are checked for the name before an empty one is picked: with "b" in slot 1 and slot
  // 0 freed, loading "b" again gives 1 and takes no second reference.
  for (int32_t i = 0; i < kSlots; ++i) {
    if (slots_[i] && slots_[i]->name() == name) return i;
  }
  auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
  if (empty == slots_.end()) return -2;
  TagDllName* dll = TagGlobalDlls::Instance().Acquire(name);
  if (!dll) return -1;
  *empty = dll;
  return static_cast<int32_t>(empty - slots_.begin());
}

TagDllName* TagNvDll::At(int32_t slot) const { return slot >= 0 && slot < kSlots ? slots_[slot] : nullptr; }

void TagNvDll::Free(int32_t slot) {
  if (TagDllName* dll = At(slot)) {
    TagGlobalDlls::Instance().Release(dll);
    slots_[slot] = nullptr;
  }
}

void TagNvDll::FreeAll() {
  for (int32_t i = 0; i < kSlots; ++i) Free(i);
}

std::optional<TagDllFunc> TagNvDll::FindBound(const std::string& function) const {
  for (TagDllName* dll : slots_) {
    if (!dll) continue;
    if (auto f = dll->Find(function)) return f;
  }
  return std::nullopt;
}

void TagNvDll::Declare(const std::string& name, int32_t argCount) {
  if (!Declared(name)) declared_.push_back({name, argCount});
}

std::optional<int32_t> TagNvDll::Declared(const std::string& name) const {
  for (const TagDllFuncName& d : declared_) {
    if (d.name == name) return d.argCount;
  }
  return std::nullopt;
}

}  // namespace vz
