// Script extensions in shared libraries.
//
// TagGlobalDlls (one per process) hands out one TagDllName per library name
// with a reference count, so every line shares one loaded module; its lock
// guards lookups, creation and release. Each TagDllName's lock guards the
// functions bound in it. TagNvDll (one per main script, in its DLL service
// slot) holds the script's 50 slots and the functions it declared; it is
// used by the script's load thread while compiling and by its run thread
// afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <vuzir/extension.h>

#include "engine/TagTelBasic.h"

namespace vz {

struct TagDllFunc {
  std::string name;
  VuzirExtensionFn entry = nullptr;  // null when the library has no such function
  int32_t argCount = 0;              // as declared when it was bound
};

// One loaded library shared by every script that loaded it by this name.
class TagDllName {
 public:
  TagDllName(std::string name, void* module) : name_(std::move(name)), module_(module) {}
  ~TagDllName();
  TagDllName(const TagDllName&) = delete;
  TagDllName& operator=(const TagDllName&) = delete;

  const std::string& name() const { return name_; }
  // Binds `function` unless it is bound already; logs "'%s' Not found for
  // DLL." when the library lacks it.
  void Bind(const std::string& function, int32_t argCount);
  // The function when it is bound with an address.
  std::optional<TagDllFunc> Find(const std::string& function);

 private:
  friend class TagGlobalDlls;
  const std::string name_;
  void* const module_;
  std::mutex lock_;
  std::vector<TagDllFunc> funcs_;  // guarded by lock_
  int32_t refs_ = 1;               // guarded by the TagGlobalDlls lock
};

class TagGlobalDlls {
 public:
  static TagGlobalDlls& Instance();
  // The shared library of that name, loaded on first use, else with its
  // count raised; nullptr when it cannot be loaded (nothing is kept).
  TagDllName* Acquire(const std::string& name);
  // Lowers the count; at 0 the library is unloaded and forgotten.
  void Release(TagDllName* dll);
  size_t Count();

 private:
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<TagDllName>> dlls_;  // guarded by lock_
};

// A function a script declared with DllFunction.
struct TagDllFuncName {
  std::string name;
  int32_t argCount = 0;
};

// The libraries and declared functions of one script instance.
class TagNvDll final : public TagScriptService {
 public:
  static constexpr int kSlots = 50;
  // The table of a main script, created on first use.
  static TagNvDll& Of(TagTelBasic& main);
  ~TagNvDll() override { FreeAll(); }

  // Returns the slot, -1 when the library cannot be loaded, -2 when all
  // slots are taken.
  int32_t Load(const std::string& name);
  // nullptr for an empty slot or one outside 0 to 49.
  TagDllName* At(int32_t slot) const;
  void Free(int32_t slot);
  void FreeAll();
  // The first of the script's libraries in which the function is bound.
  std::optional<TagDllFunc> FindBound(const std::string& function) const;

  // The first declaration of a name wins.
  void Declare(const std::string& name, int32_t argCount);
  std::optional<int32_t> Declared(const std::string& name) const;

 private:
  std::array<TagDllName*, kSlots> slots_{};
  std::vector<TagDllFuncName> declared_;
};

}  // namespace vz
