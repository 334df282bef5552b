// The call state of one line with the call metrics it drives. Every change
// of a line's call state passes through store() or compare_exchange_strong(),
// whichever driver or built-in makes it, so the calls are counted exactly
// where they happen and the line gauges never need a scan of the lines.
//
// It behaves as the std::atomic<int32_t> it wraps. Only a tracked cell
// counts: the line drive tracks the lines it owns before their threads start
// and untracks them after the threads have ended.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vz {

class TagWakeEvent;

// Metrics by line type have one slot per type 0..8 and one for any other.
inline constexpr size_t kLineTypeSlots = 10;
size_t LineTypeSlot(int lineType);
// The label of a slot: type="VIR", type="A_EX", ...
std::string LineTypeLabel(size_t slot);

class TagCallState {
 public:
  explicit TagCallState(int32_t initial) : value_(initial) {}
  TagCallState(const TagCallState&) = delete;
  TagCallState& operator=(const TagCallState&) = delete;

  int32_t load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
  operator int32_t() const { return load(); }
  void store(int32_t state) { Changed(value_.exchange(state), state); }
  TagCallState& operator=(int32_t state) {
    store(state);
    return *this;
  }
  bool compare_exchange_strong(int32_t& expected, int32_t desired) {
    int32_t from = expected;
    if (!value_.compare_exchange_strong(expected, desired)) return false;
    Changed(from, desired);
    return true;
  }

  // Counts the line under its type from now on: in the gauge of lines by
  // type and state, and in the call counters.
  void Track(int lineType);
  void Untrack();
  // Signals the event at every change of state (the line's wake event).
  void SignalTo(TagWakeEvent* event) { wake_ = event; }

 private:
  void Changed(int32_t from, int32_t to);

  std::atomic<int32_t> value_;
  std::atomic<int> trackedType_{-1};
  TagWakeEvent* wake_ = nullptr;
};

}  // namespace vz
