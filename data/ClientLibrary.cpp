#include "data/ClientLibrary.h"

#include <dlfcn.h>

#include "engine/Host.h"

namespace vz {

std::shared_ptr<TagClientLibrary> TagClientLibrary::Open(const std::string& name) {
  // Never unmapped: client libraries keep threads, atexit handlers and
  // global state that must outlive our last handle.
  void* module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    WriteRawLog(Format("LoadLibrary('%s') : -1.", name.c_str()));
    return nullptr;
  }
  WriteRawLog(Format("LoadLibrary('%s') : 0, OK.", name.c_str()));
  return std::shared_ptr<TagClientLibrary>(new TagClientLibrary(module));
}

TagClientLibrary::~TagClientLibrary() { ::dlclose(module_); }

void* TagClientLibrary::Symbol(const char* name) const {
  void* f = ::dlsym(module_, name);
  if (!f) f = ::dlsym(module_, Format("_%s@8", name).c_str());
  return f;
}

}  // namespace vz
