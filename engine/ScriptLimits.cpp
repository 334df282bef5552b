#include "engine/ScriptLimits.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

namespace vz {

namespace nesting_detail {

std::atomic<int32_t> gCallDepth{TagScriptLimits{}.callDepth};
thread_local constinit int32_t tDepth = 0;
thread_local constinit uintptr_t tStackLow = 0;

uintptr_t MeasureStackLow() {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  // 1, not 0: no stack address lies below it, and it is not measured again.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{1};
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  // The stack is measured from here down, not from the top of the mapping:
  // glibc puts the static TLS there, which ThreadSanitizer's thread state
  // makes most of a 512 KiB line stack.
  auto base = reinterpret_cast<uintptr_t>(addr);
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  size_t free = here > base ? here - base : 0;
  // A quarter of it, at least 64 KiB and at most 256 KiB, stays free for
  // the operation that meets the limit and for what it calls (sanitizer
  // builds use several times the stack of a plain build).
  size_t reserve = std::clamp<size_t>(free / 4, 64 << 10, 256 << 10);
  return base + reserve;
}

void RaiseNestingFault(int32_t limit) {
  RaiseLimitFault(tDepth >= limit ? "calls nested deeper than MAX_CALL_DEPTH " + std::to_string(limit)
                                  : "calls nested too deep for the line's stack at depth " + std::to_string(tDepth),
                  true);
}

}  // namespace nesting_detail

namespace {

using nesting_detail::gCallDepth;
using map_detail::gMapEntries;
using text_detail::gTextBytes;

thread_local TagLimitFault tFault;

}  // namespace

thread_local constinit bool tLimitFaultPending = false;

TagScriptLimits ScriptLimits() {
  TagScriptLimits l;
  l.callDepth = gCallDepth.load(std::memory_order_relaxed);
  l.textBytes = gTextBytes.load(std::memory_order_relaxed);
  l.mapEntries = gMapEntries.load(std::memory_order_relaxed);
  return l;
}

void SetScriptLimits(const TagScriptLimits& limits) {
  gCallDepth.store(limits.callDepth, std::memory_order_relaxed);
  gTextBytes.store(limits.textBytes, std::memory_order_relaxed);
  gMapEntries.store(limits.mapEntries, std::memory_order_relaxed);
}

void RaiseLimitFault(std::string what, bool endsRun) {
  // The first fault of an operation is the cause; later ones follow from it.
  if (tFault.what.empty()) tFault.what = std::move(what);
  tFault.endsRun = tFault.endsRun || endsRun;
  tLimitFaultPending = true;
}

TagLimitFault TakeLimitFault() {
  tLimitFaultPending = false;
  return std::exchange(tFault, TagLimitFault());
}

namespace map_detail {

std::atomic<int64_t> gMapEntries{TagScriptLimits{}.mapEntries};

}  // namespace map_detail

namespace text_detail {

std::atomic<int64_t> gTextBytes{TagScriptLimits{}.textBytes};

void RaiseTextFault(size_t n) { RaiseLimitFault("text of " + std::to_string(n) + " bytes exceeds MAX_TEXT_MB"); }

}  // namespace text_detail

}  // namespace vz

// Builds with UBSan: the runtime calls this after printing each report. On a
// line's thread the finding becomes a fault that ends the line's run, as a
// limit does: with recovery (UBSAN_OPTIONS=halt_on_error=0) the operation
// returned with an undefined result, and carrying on would build on it. The
// other lines run on. Without recovery the runtime ends the process next.
#ifdef VUZIR_UBSAN_HOOK
extern "C" {
void __ubsan_get_current_report_data(const char** kind, const char** message, const char** file, unsigned* line,
                                     unsigned* column, char** address);

void __ubsan_on_report() {
  const char *kind = nullptr, *message = nullptr, *file = nullptr;
  unsigned line = 0, column = 0;
  char* address = nullptr;
  __ubsan_get_current_report_data(&kind, &message, &file, &line, &column, &address);
  std::string what = "undefined behaviour (";
  what += kind ? kind : "?";
  what += ")";
  vz::RaiseLimitFault(what, true);
}
}
#endif
