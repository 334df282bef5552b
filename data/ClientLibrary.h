// Database client libraries, loaded by name at run time so that the
// platform starts and runs without them. The line drive loads them when it
// starts and lets go of them when it ends; a back-end that finds no loaded
// library tries once more itself, so tools and tests without a line drive
// work too. Data sets hold the library they use, so it stays loaded until
// the last of them is gone.
#pragma once
#include <memory>
#include <mutex>
#include <string>

namespace vz {

class TagClientLibrary {
 public:
  // The library or nullptr; logs "LoadLibrary('%s') : 0, OK." or
  // "LoadLibrary('%s') : -1." to the raw trace.
  static std::shared_ptr<TagClientLibrary> Open(const std::string& name);
  ~TagClientLibrary();
  TagClientLibrary(const TagClientLibrary&) = delete;
  TagClientLibrary& operator=(const TagClientLibrary&) = delete;

  // Sets fn to the function `name` (also tried as "_name@8"); false when missing.
  template <class F>
  bool Resolve(F& fn, const char* name) const {
    fn = reinterpret_cast<F>(Symbol(name));
    return fn != nullptr;
  }
  void* Symbol(const char* name) const;

 private:
  explicit TagClientLibrary(void* module) : module_(module) {}
  void* module_;
};

// The loaded client API of one back-end. Api has a static Load() that
// gives a shared_ptr<const Api> or nullptr.
template <class Api>
class TagClientHolder {
 public:
  // The API, loading it when nobody has yet; nullptr when it is missing.
  std::shared_ptr<const Api> Get() {
    std::lock_guard hold(lock_);
    if (!api_) api_ = Api::Load();
    return api_;
  }
  void Load() {
    std::lock_guard hold(lock_);
    if (!api_) api_ = Api::Load();
  }
  void Unload() {
    std::lock_guard hold(lock_);
    api_.reset();
  }

 private:
  std::mutex lock_;
  std::shared_ptr<const Api> api_;
};

// The line drive's start and end (installed by RegisterDataBuiltins).
void LoadDbClientLibraries();
void UnloadDbClientLibraries();

}  // namespace vz
