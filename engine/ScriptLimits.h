// Limits that keep a faulty script inside its own line: how deep user calls,
// RunNvs, RunLine and Eval may nest, how large one text and one dictionary
// may grow, how deep brackets and blocks may nest in the source.
//
// The limits are process-wide and set once from VuZirRun.cfg before lines run;
// any thread reads them. A limit met deep inside an operation is recorded for
// the calling thread (a line runs on one thread) and reported by the run loop,
// which knows the script, the line and the statement.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace vz {

struct TagScriptLimits {
  int32_t callDepth = 1000;            // MAX_CALL_DEPTH: nested calls of one line
  int64_t textBytes = int64_t{64} << 20;  // MAX_TEXT_MB: bytes of one text
  int64_t mapEntries = int64_t{1} << 20;  // MAX_DICT_ENTRIES: entries of one dictionary
};
TagScriptLimits ScriptLimits();
void SetScriptLimits(const TagScriptLimits& limits);

// Nesting of brackets in one expression and of blocks in one flow.
inline constexpr int kMaxSourceNesting = 100;

// A limit met by the running operation of this thread. A runaway nesting
// ends the line's run (what it was doing cannot go on); the other limits
// only fail the operation.
struct TagLimitFault {
  std::string what;  // empty: none
  bool endsRun = false;
};
void RaiseLimitFault(std::string what, bool endsRun = false);
// The recorded fault, cleared.
TagLimitFault TakeLimitFault();
// Set while this thread has a recorded fault: the run loop tests it after
// every operation, so it is a plain flag instead of the fault's text.
extern thread_local constinit bool tLimitFaultPending;
inline bool LimitFaultPending() { return tLimitFaultPending; }

// Every text write checks its size, so the limit is read inline here.
namespace text_detail {
extern std::atomic<int64_t> gTextBytes;
[[gnu::cold]] void RaiseTextFault(size_t n);
}  // namespace text_detail

// Every new dictionary entry checks the dictionary's size, so that limit is
// read inline too.
namespace map_detail {
extern std::atomic<int64_t> gMapEntries;
}  // namespace map_detail
inline bool DictEntriesBelowLimit(size_t count) {
  return static_cast<int64_t>(count) < map_detail::gMapEntries.load(std::memory_order_relaxed);
}

// True when a text of n bytes may be made; otherwise records the fault.
inline bool TextSizeAllowed(size_t n) {
  using namespace text_detail;
  if (static_cast<int64_t>(n) <= gTextBytes.load(std::memory_order_relaxed)) [[likely]] return true;
  RaiseTextFault(n);
  return false;
}

// Every user call checks the nesting, so its state is inline here.
namespace nesting_detail {
extern std::atomic<int32_t> gCallDepth;
extern thread_local constinit int32_t tDepth;
extern thread_local constinit uintptr_t tStackLow;  // 0 until measured
// The lowest address this thread's nested runs may reach (stacks grow down).
uintptr_t MeasureStackLow();
// Records the fault of a nesting refused at this depth.
[[gnu::cold]] void RaiseNestingFault(int32_t limit);
}  // namespace nesting_detail

// True when less native stack is left on this thread than one more nested
// run needs (whatever the configured depth, a line's stack is 512 KiB).
inline bool NativeStackLow() {
  using namespace nesting_detail;
  if (tStackLow == 0) [[unlikely]] tStackLow = MeasureStackLow();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < tStackLow;
}

// One level of nested running (a user call, a child script, RunLine, Eval)
// on this thread; entered() is false when the limit was reached, which is
// then recorded as a fault.
class TagNesting {
 public:
  TagNesting() {
    using namespace nesting_detail;
    int32_t limit = gCallDepth.load(std::memory_order_relaxed);
    entered_ = tDepth < limit && !NativeStackLow();
    if (entered_) {
      ++tDepth;
    } else {
      RaiseNestingFault(limit);
    }
  }
  ~TagNesting() {
    if (entered_) --nesting_detail::tDepth;
  }
  TagNesting(const TagNesting&) = delete;
  TagNesting& operator=(const TagNesting&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace vz
