// The debugger's breakpoints of one script instance, by operation position
// (the main script's operations, then each function's).
//
// The debugger (window thread) sets and clears them while the line's run
// thread tests them before every statement: that test is one relaxed load
// of the count as long as no breakpoint is set.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace vz {

class TagBreakpoints {
 public:
  bool Any() const { return count_.load(std::memory_order_relaxed) > 0; }
  bool At(int32_t position) const {
    if (!Any()) return false;
    std::lock_guard g(lock_);
    return positions_.count(position) > 0;
  }
  void Set(int32_t position, bool on) {
    std::lock_guard g(lock_);
    if (on) {
      positions_.insert(position);
    } else {
      positions_.erase(position);
    }
    count_.store(static_cast<int32_t>(positions_.size()), std::memory_order_relaxed);
  }
  void Clear() {
    std::lock_guard g(lock_);
    positions_.clear();
    count_.store(0, std::memory_order_relaxed);
  }

 private:
  mutable std::mutex lock_;
  std::set<int32_t> positions_;  // guarded by lock_
  std::atomic<int32_t> count_{0};
};

}  // namespace vz
