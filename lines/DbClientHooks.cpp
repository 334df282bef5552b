/*
 * Two atomic function pointers, null until installed, carry calls from the line code up to the
 * layer above; a null pointer is skipped.
 */
#include "lines/DbClientHooks.h"

#include <atomic>

namespace vz {

namespace {
std::atomic<void (*)()> g_load{nullptr};
std::atomic<void (*)()> g_unload{nullptr};
}  // namespace

void SetDbClientHooks(void (*load)(), void (*unload)()) {
  g_load.store(load);
  g_unload.store(unload);
}

void LoadDbClients() {
  if (auto f = g_load.load()) f();
}

void UnloadDbClients() {
  if (auto f = g_unload.load()) f();
}

}  // namespace vz
